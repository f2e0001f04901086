#include "platform/console/background.h"

namespace fil {
namespace {

void (*g_task)() = nullptr;

}  // namespace

void SetBackgroundTask(void (*task)()) noexcept { g_task = task; }

void RunBackgroundTask() {
  if (g_task != nullptr) g_task();
}

}  // namespace fil
