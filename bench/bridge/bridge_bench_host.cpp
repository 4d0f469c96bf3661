// The host side of the bridge benchmarks: the application on the GTK
// backend showing the URL given as its only argument, with two command
// modules that answer at once, like the bare program's handlers do:
// `plugin:window|title` answers "Virlo", and `plugin:image|from_bytes`
// answers the bytes it was sent. Runs until its window closes (the
// benchmark driver ends it).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "nuvel/app/app.h"
#include "nuvel/app/context.h"
#include "nuvel/fatal.h"
#include "nuvel/ipc/invoke_resolver.h"
#include "nuvel/runtime/gtk/gtk_platform.h"

namespace {

std::shared_ptr<nuvel::Plugin> title_module() {
  return nuvel::NuvelPlugin::Builder("window")
      .invoke_handler([](nuvel::Invoke& invoke) {
        if (invoke.message.command != "title") return false;
        invoke.resolver.resolve("Virlo");
        return true;
      })
      .build();
}

std::shared_ptr<nuvel::Plugin> echo_module() {
  return nuvel::NuvelPlugin::Builder("image")
      .invoke_handler([](nuvel::Invoke& invoke) {
        if (invoke.message.command != "from_bytes") return false;
        auto* bytes = std::get_if<std::vector<std::uint8_t>>(&invoke.message.payload);
        if (bytes == nullptr) {
          invoke.resolver.reject("expected a bytes payload");
          return true;
        }
        invoke.resolver.return_result(nuvel::InvokeResponse::bytes(std::move(*bytes)));
        return true;
      })
      .build();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string url = argv[1];
  nuvel::Builder builder = nuvel::Builder::make_default([] { return nuvel::gtk::make_platform(); });
  builder.module(title_module);
  builder.module(echo_module);
  nuvel::Context context = nuvel::build_context([&] { return nuvel::generate_context(url); });
  nuvel::Status status = builder.run(std::move(context));
  nuvel::fatal("error while running the benchmark host: " + status.error().describe());
}
