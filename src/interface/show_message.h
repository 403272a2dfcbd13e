// The library's one way to reach the user.
#ifndef TOVRA_INTERFACE_SHOW_MESSAGE_H
#define TOVRA_INTERFACE_SHOW_MESSAGE_H

namespace tovra {

// Shows `text` to the user with the caption "TOVRA" and returns when the
// user has closed it (Windows: a modal MessageBoxA; Linux: standard error,
// waiting for Enter on the controlling terminal when there is one).
void ShowMessage(const char *text);

}  // namespace tovra

#endif
