// Virlo: the remote application in a native window.
//
// The entry does nothing beyond the start-up sequence: a setup hook that
// does nothing, the builder run with the generated context, and any build
// failure treated as fatal. The process ends from inside the event loop.
#include <string>

#include "nuvel/app/app.h"
#include "nuvel/app/context.h"
#include "nuvel/fatal.h"

#ifdef VIRLO_HEADLESS
#include "nuvel/runtime/headless/headless_platform.h"
#else
#include "nuvel/runtime/gtk/gtk_platform.h"
#endif

namespace {

nuvel::Result<std::unique_ptr<nuvel::platform::Platform>> make_platform() {
#ifdef VIRLO_HEADLESS
  return std::unique_ptr<nuvel::platform::Platform>(std::make_unique<nuvel::headless::HeadlessPlatform>());
#else
  return nuvel::gtk::make_platform();
#endif
}

}  // namespace

int main() {
  nuvel::Builder builder = nuvel::Builder::make_default(make_platform);
  builder.setup([](nuvel::App&) { return nuvel::Status{}; });
  nuvel::Context context = nuvel::build_context([] { return nuvel::generate_context(VIRLO_REMOTE_URL); });
  nuvel::Status status = builder.run(std::move(context));
  nuvel::fatal("error while running nuvel application: " + status.error().describe());
}
