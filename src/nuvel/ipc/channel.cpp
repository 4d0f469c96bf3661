/*
 * Sends values from the host to a page channel and serves the page's fetch for large ones. A
 * Channel shares one State holding its id, web view and message counter. Each send takes the next
 * index and evaluates a runCallback script, with the value inline when small; otherwise it parks
 * the body in ChannelDataIpcQueue and makes the page fetch it through the channel module's fetch
 * command. When the State is destroyed, its destructor sends the end message.
 */
#include "nuvel/ipc/channel.h"

#include "nuvel/app/app_manager.h"
#include "nuvel/fill.h"
#include "nuvel/ipc/invoke_resolver.h"
#include "nuvel/ipc/request_parser.h"
#include "nuvel/ipc/script_templates.h"

namespace nuvel {

namespace {

// Process-wide counter whose values key queued bodies; it wraps at 2^32.
std::atomic<std::uint32_t> g_channel_data_id{0};

}  // namespace

struct Channel::State {
  std::uint32_t id;
  Webview webview;
  std::atomic<std::uint32_t> counter{0};

  State(std::uint32_t channel_id, Webview view) : id(channel_id), webview(std::move(view)) {}
  // Evaluation errors are ignored since a destructor cannot report them; index is the number of
  // messages sent, for example 3 after indices 0, 1 and 2.
  ~State() {
    // The end message tells the page how many messages to expect.
    std::string script = fill("window.__NUVEL_INTERNALS__.runCallback({}, { end: true, index: {} })",
                              {std::to_string(id), std::to_string(counter.load())});
    (void)webview.eval(std::move(script));
  }
};

Result<std::uint32_t, std::string> parse_channel_id(std::string_view text) {
  if (!text.starts_with(kChannelPrefix)) return err(std::string("invalid channel string"));
  auto id = parse_u32(text.substr(kChannelPrefix.size()));
  if (!id) return err(std::string("invalid channel ID"));
  return *id;
}

Channel::Channel(std::uint32_t id, Webview webview) : state_(std::make_shared<State>(id, std::move(webview))) {}

std::uint32_t Channel::id() const { return state_->id; }

std::uint32_t next_channel_data_id() { return g_channel_data_id++; }

Status Channel::send(InvokeResponseBody body) const {
  // Fetch-and-increment gives concurrent sends distinct indices, though their scripts are not
  // ordered by them.
  std::uint32_t index = state_->counter++;
  std::string id = std::to_string(state_->id);
  std::string i = std::to_string(index);
  const Webview& webview = state_->webview;
  // A string at or above kMaxInlineJsonMessage, like bytes at or above kMaxInlineBytesMessage,
  // falls through to the queued path.
  if (const auto* text = std::get_if<std::string>(&body); text && text->size() < kMaxInlineJsonMessage) {
    return webview.eval(fill("window.__NUVEL_INTERNALS__.runCallback({}, { message: {}, index: {} })",
                             {id, json_as_script_value(*text), i}));
  }
  if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&body);
      bytes && bytes->size() < kMaxInlineBytesMessage) {
    return webview.eval(fill("window.__NUVEL_INTERNALS__.runCallback({}, { message: new Uint8Array({}).buffer, index: {} })",
                             {id, bytes_as_json_array(*bytes), i}));
  }
  // Bodies too large to inline need the queue state; without it send fails before taking a data
  // id.
  auto queue = webview.app_handle().manager().state->try_get<ChannelDataIpcQueue>();
  if (!queue) return err(Error::wrapped("state not managed: ChannelDataIpcQueue"));
  std::uint32_t data_id = next_channel_data_id();
  // Stored with the web view label as well, and fetch passes its own web view's label to take.
  queue->insert(data_id, webview.label(), std::move(body));
  return webview.eval(fill(
      "window.__NUVEL_INTERNALS__.invoke('{}', null, { headers: { '{}': '{}' } }).then((response) => "
      "window.__NUVEL_INTERNALS__.runCallback({}, { message: response, index: {} })).catch(console.error)",
      {kChannelFetchCommandKey, kChannelIdHeader, std::to_string(data_id), id, i}));
}

std::shared_ptr<Plugin> make_channel_module() {
  return NuvelPlugin::Builder(std::string(kChannelModuleName))
      .invoke_handler([](Invoke& invoke) {
        if (invoke.message.command != "fetch") return false;
        auto queue = invoke.message.state->try_get<ChannelDataIpcQueue>();
        if (!queue) {
          invoke.resolver.reject(
              "state not managed for field `queue` on command `fetch`. You must call `.manage()` before using this "
              "command");
          return true;
        }
        const std::string* header = invoke.message.headers.get(kChannelIdHeader);
        std::optional<std::uint32_t> id;
        // The header must be a text value holding a u32; anything else is treated as a missing id.
        if (header && is_text_header_value(*header)) id = parse_u32(*header);
        if (!id) {
          invoke.resolver.reject("missing channel id header");
          return true;
        }
        std::optional<InvokeResponseBody> body = queue->take(*id, invoke.message.webview.label());
        if (!body) {
          invoke.resolver.reject("data not found");
          return true;
        }
        invoke.resolver.return_result(InvokeResponse{std::move(*body)});
        return true;
      })
      .build();
}

}  // namespace nuvel
