// ComApartment: this thread's membership of a single-threaded COM apartment,
// entered on first need and left when the token is destroyed.
//
// Both the shell's launches and component creation need COM. One token, held
// by the platform object, serves both, so the apartment outlives every
// interface the program holds and is left exactly once.
#ifndef LAZARIX_PLATFORM_WIN32_COM_APARTMENT_H_
#define LAZARIX_PLATFORM_WIN32_COM_APARTMENT_H_

namespace lazarix {

class ComApartment {
 public:
  ComApartment() = default;
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  // Leaves the apartment if Enter joined it.
  ~ComApartment();

  // Joins a single-threaded apartment without OLE 1 DDE, as the shell asks of
  // its callers. Only the first call does anything; a failure is not retried
  // and leaves the calls that follow to report their own errors.
  void Enter();

 private:
  bool tried_ = false;   // CoInitializeEx was called
  bool joined_ = false;  // ... and must be balanced by CoUninitialize
};

}  // namespace lazarix

#endif  // LAZARIX_PLATFORM_WIN32_COM_APARTMENT_H_
