#include "app/BatchCharts.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace rdsim {

namespace {

// The directory of the running program.
std::string program_dir() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

int draw_batch_charts(const BatchChartRequest& request, std::string& error) {
  constexpr int kBoth = kMainChartFailed | kPhaseChartsFailed;
  // Beside the program (build tree), then in the installed library directory.
  const std::string candidates[] = {program_dir() + "/" + kBatchChartsModule,
                                    std::string(RDSIM_CHARTS_MODULE_DIR "/") + kBatchChartsModule};
  void* module = nullptr;
  std::string why;
  for (const std::string& path : candidates) {
    module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module != nullptr) break;
    const char* e = dlerror();
    if (!why.empty()) why += "; ";
    why += e != nullptr ? e : path;
  }
  if (module == nullptr) {
    error = "cannot load the chart module: " + why;
    return kBoth;
  }
  auto entry = reinterpret_cast<BatchChartsEntry>(dlsym(module, kBatchChartsEntry));
  if (entry == nullptr) {
    error = std::string("the chart module has no ") + kBatchChartsEntry;
    return kBoth;
  }
  // The module stays loaded until the process ends: the toolkit does not expect to be unloaded.
  return entry(&request);
}

}  // namespace rdsim
