#pragma once

namespace fil {

// Long file work calls RunBackgroundTask between blocks, so that screen
// output written during it reaches the terminal within a frame even when no
// further output follows. The console installs the task.
void SetBackgroundTask(void (*task)()) noexcept;
void RunBackgroundTask();

}  // namespace fil
