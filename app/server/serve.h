#pragma once

#include <functional>
#include <string>

#include "app/server/listen_address.h"

namespace fil {

// Serves the cross-reference of the current folder, read-only, at
// `address` until SIGINT or SIGTERM arrives; `listening` is told where,
// the real port included, once requests are taken. Returns true after such
// an ending, false with why in `problem` when it could not start.
bool Serve(const ListenAddress& address, const std::function<void(const ListenAddress&)>& listening,
           std::string& problem);

}  // namespace fil
