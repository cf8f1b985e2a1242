// The Win32 output box: a window class of its own over the lines of a
// TPaneText that measures and paints only the lines in sight, so that a box
// of hundreds of thousands of lines costs what a box of a few does. Like a
// multi-line edit box it wraps long lines at its width, scrolls, follows the
// end as lines are appended, and lets the user select, copy (keys and
// context menu) and type; WM_GETTEXT gives its whole text, lines joined by
// "\r\n".
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "app/PaneText.h"

namespace win32gui {

// The box's window class, registered at the first call.
const wchar_t* OutputBoxClass();

class TOutputBox {
public:
    // The box behind a window of OutputBoxClass() (nullptr for another).
    static TOutputBox* Of(HWND window);

    TOutputBox() = default;
    virtual ~TOutputBox() = default;
    TOutputBox(const TOutputBox&) = delete;
    TOutputBox& operator=(const TOutputBox&) = delete;

    virtual const app::TPaneText& Text() const = 0;
    // Adds the lines (none holds a line break) and scrolls to the end; the
    // change is painted with the next paint.
    virtual void Append(const std::vector<std::string>& lines) = 0;
    virtual void Clear() = 0;

    // How many lines have been measured so far: only lines that come into
    // sight (and, following the end, the last page) are.
    virtual long long LayoutCount() const = 0;
    // The first line in sight.
    virtual size_t TopLine() const = 0;
};

} // namespace win32gui
