/*
 * Backs OwnedArray's Resize with realloc, zeroing any bytes a growth adds and aborting when memory
 * runs out, so callers never see a failure.
 */
#include "platform/owned_array.h"

#include <cstdlib>
#include <cstring>

namespace lazarix {

void* ResizeMemory(void* memory, std::size_t old_bytes, std::size_t new_bytes) {
  if (new_bytes == 0) {
    std::free(memory);
    return nullptr;
  }
  auto* bytes = static_cast<unsigned char*>(std::realloc(memory, new_bytes));
  if (bytes == nullptr) std::abort();
  if (new_bytes > old_bytes)
    std::memset(bytes + old_bytes, 0, new_bytes - old_bytes);
  return bytes;
}

}  // namespace lazarix
