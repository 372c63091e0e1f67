// Whether a file is this program's own executable, under whatever name it
// was reached: started as the successor, it would be a Lazarix without a
// request. Free of <windows.h>, like win32_platform.h.
#ifndef LAZARIX_PLATFORM_WIN32_OWN_IMAGE_H_
#define LAZARIX_PLATFORM_WIN32_OWN_IMAGE_H_

namespace lazarix::win32 {

// `file` is an open handle to the file to compare. Files are the same when
// their volume serial numbers and file indexes are (a link or another
// spelling of the path changes neither). False when either cannot be read.
bool IsOwnImage(void* file);

}  // namespace lazarix::win32

#endif  // LAZARIX_PLATFORM_WIN32_OWN_IMAGE_H_
