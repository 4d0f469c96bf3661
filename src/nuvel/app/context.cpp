/*
 * Assembles the start-up Context and runs a context construction on a pthread with a set stack
 * size while the caller blocks. generate_context fills the record step by step, stopping at the
 * first failing step and returning that step's error. build_context hands the factory to run_job
 * inside a ThreadJob on its own stack. The worker names itself, records that name under
 * g_name_mutex for last_context_thread_name, and stores a Context only on success. After the join,
 * an empty result is fatal.
 */
#include "nuvel/app/context.h"

#include <pthread.h>

#include <mutex>
#include <optional>

#include "nuvel/acl/granted_acl.h"
#include "nuvel/acl/permission_catalogue.h"
#include "nuvel/app/default_icon.h"
#include "nuvel/fatal.h"

namespace nuvel {

namespace {

std::mutex g_name_mutex;
std::string g_thread_name;  // guarded by g_name_mutex

struct ThreadJob {
  ContextFactory factory;
  std::optional<Context> result;
};

void* run_job(void* arg) {
  auto* job = static_cast<ThreadJob*>(arg);
  std::string name(kContextThreadName);
  // The kernel keeps 15 bytes of a thread name; our record keeps it whole.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  {
    std::lock_guard lock(g_name_mutex);
    g_thread_name = name;
  }
  try {
    Result<Context> context = job->factory();
    // An error result, like an exception, leaves result empty, which build_context then turns into
    // a fatal error.
    if (context.ok()) job->result.emplace(std::move(*context));
  } catch (...) {
    // A failing construction is reported by the waiting thread.
  }
  return nullptr;
}

}  // namespace

Result<Context> generate_context(std::string_view remote_url) {
  Context context;
  auto config = make_virlo_config(remote_url);
  if (!config.ok()) return err(std::move(config).error());
  context.config = std::move(*config);
  context.assets = std::make_shared<EmbeddedAssets>();
  context.default_window_icon = default_window_icon();
  auto package_info = make_virlo_package_info();
  if (!package_info.ok()) return err(std::move(package_info).error());
  context.package_info = std::move(*package_info);
  context.pattern = Pattern::Brownfield;
  auto granted = acl::granted_acl();
  if (!granted.ok()) return err(std::move(granted).error());
  context.runtime_authority = RuntimeAuthority(acl::permission_catalogue(), std::move(*granted));
  return context;
}

Context build_context(ContextFactory factory) {
  // run_job receives a pointer to this local; the join below keeps it alive until the worker has
  // finished with it.
  ThreadJob job{std::move(factory), std::nullopt};
  pthread_attr_t attr;
  pthread_t thread;
  // Each call runs only if the previous one returned 0, so the thread is never started without the
  // requested stack size.
  bool created = pthread_attr_init(&attr) == 0 && pthread_attr_setstacksize(&attr, kContextThreadStackSize) == 0 &&
                 pthread_create(&thread, &attr, &run_job, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!created) fatal("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (!job.result) fatal("the generated Nuvel `Context` panicked during creation");
  return std::move(*job.result);
}

std::string last_context_thread_name() {
  std::lock_guard lock(g_name_mutex);
  return g_thread_name;
}

}  // namespace nuvel
