#include "src/config/context.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "src/config/access.h"
#include "src/config/build_settings.h"
#include "support/os_error.h"

namespace yarvo::config {

namespace {

std::vector<std::string> bundle_icon_paths() {
  std::vector<std::string> paths;
  for (const char* name : {"32x32.png", "128x128.png", "128x128@2x.png", "icon.png", "icon.ico"}) {
    paths.push_back(std::string(kDesktopIconDir) + "/" + name);
  }
  return paths;
}

struct ThreadJob {
  AssetTable assets;
  std::optional<Result<Context>> outcome;
};

void* run_build(void* raw) {
  auto* job = static_cast<ThreadJob*>(raw);
  job->outcome.emplace(build_context(job->assets));
  return nullptr;
}

}  // namespace

Result<Context> build_context(AssetTable assets) {
  Context context;
  context.identity = build_identity();
  context.package = YARVO_TRY(build_package_info());
  context.bundle_icons = bundle_icon_paths();
  context.assets = assets;
  context.manifests = build_manifest_table();
  context.access = YARVO_TRY(build_access_table());
  return context;
}

Result<Context> build_context_on_configuration_thread(AssetTable assets) {
  ThreadJob job{assets, std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int status = pthread_attr_setstacksize(&attributes, kConfigurationStackBytes);
  pthread_t thread;
  if (status == 0) status = pthread_create(&thread, &attributes, run_build, &job);
  pthread_attr_destroy(&attributes);
  if (status != 0) return Err{"unable to create thread with 8MiB stack: " + os_error_text(status)};
  pthread_join(thread, nullptr);
  if (!job.outcome->ok()) {
    return Err{"the generated configuration failed during its creation: " + job.outcome->error()};
  }
  return std::move(*job.outcome);
}

Context build_context_or_exit() {
  Result<Context> context = build_context_on_configuration_thread();
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    std::exit(101);
  }
  return std::move(context).value();
}

}  // namespace yarvo::config
