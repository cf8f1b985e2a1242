// The Win32 front end of the maintenance window.
//
// The layout gives places and sizes in pixels of a screen at 96 dots per
// inch. The program tells Windows that it scales itself (its manifest), so
// on a screen set to a larger scale (125 %: 120 dpi, 150 %: 144, 200 %: 192)
// every place and size, the font and the buttons' pictures are multiplied by
// dpi / 96 here (Scaled), and nothing is drawn blurred or cut.
//
// Every control is a child of the window itself; a group box is only a frame
// drawn beneath the controls it holds, which are placed relative to it. Each
// control keeps its adapter in its GWLP_USERDATA, so the window procedure
// hands notifications, colours and drawing to the adapter of the control
// that sent them.
#include "win32gui/Win32Views.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shlobj.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "app/RKSysUtils.h"
#include "win32gui/OutputBox.h"
#include "platform/win32/Text.h"

namespace win32gui {

using platform::win32::Narrow;
using platform::win32::Widen;

namespace {

const std::wstring WindowClassName = Widen(MainWindowClassName);

COLORREF ToColorRef(app::TColor color) {
    return RGB(color.Red, color.Green, color.Blue);
}

// The window text of a control, in UTF-8.
std::string WindowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<size_t>(std::max(copied, 0)));
    return Narrow(text);
}

// Captions keep the "\r\n" of their two lines, as Windows controls show them.
std::vector<std::wstring> CaptionLines(const std::string& caption) {
    std::vector<std::wstring> lines;
    for (const std::string& line : app::IMemo::SplitLines(caption)) {
        lines.push_back(Widen(line));
    }
    return lines;
}

int CALLBACK FaceFound(const LOGFONTW* /*font*/, const TEXTMETRICW* /*metrics*/, DWORD /*type*/,
                       LPARAM data) {
    *reinterpret_cast<bool*>(data) = true;
    return 0;
}

bool FaceInstalled(HDC dc, const wchar_t* face) {
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(wanted.lfFaceName, face, LF_FACESIZE);
    bool found = false;
    EnumFontFamiliesExW(dc, &wanted, FaceFound, reinterpret_cast<LPARAM>(&found), 0);
    return found;
}

const std::wstring& WindowFontFaceW() {
    static const std::wstring chosen = [] {
        HDC dc = GetDC(nullptr);
        std::wstring face = L"Tahoma";
        for (const wchar_t* candidate :
             {L"맑은 고딕", L"Malgun Gothic", L"Gulim", L"굴림", L"NanumGothic", L"나눔고딕"}) {
            if (FaceInstalled(dc, candidate)) {
                face = candidate;
                break;
            }
        }
        ReleaseDC(nullptr, dc);
        return face;
    }();
    return chosen;
}

// The screen's dots per inch the window is laid out for (the host sets it).
int gDpi = 96;

// A length of the layout on the window's screen.
int Scaled(int value) {
    return MulDiv(value, gDpi, 96);
}

// A rectangle of the layout on the window's screen: its edges are scaled,
// so that controls that meet at 96 dpi meet at every scale.
RECT ScaledRect(int left, int top, int width, int height) {
    return RECT{Scaled(left), Scaled(top), Scaled(left + width), Scaled(top + height)};
}

// --- adapters ------------------------------------------------------------------

// What the window procedure needs of every control's adapter.
class TWin32Control {
public:
    TWin32Control() = default;
    virtual ~TWin32Control() = default;
    TWin32Control(const TWin32Control&) = delete;
    TWin32Control& operator=(const TWin32Control&) = delete;

    virtual HWND Handle() const = 0;
    // Where the control's own children go, in the window's coordinates.
    virtual POINT Origin() const = 0;
    // A WM_COMMAND notification from `source` (the control or a part of it).
    virtual void Command(HWND /*source*/, WORD /*code*/) {}
    // The brush of a WM_CTLCOLOR* message; nullptr: the system's default.
    virtual HBRUSH Colors(HDC /*dc*/) { return nullptr; }
    virtual void Draw(const DRAWITEMSTRUCT& /*item*/) {}
    // Controls of its own that follow it in the focus order (the "..."
    // button of a text box).
    virtual std::vector<HWND> Companions() const { return {}; }
};

TWin32Control* ControlOf(HWND window) {
    return window == nullptr
               ? nullptr
               : reinterpret_cast<TWin32Control*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

POINT OriginOf(app::IWidget* parent) {
    auto* control = dynamic_cast<TWin32Control*>(parent);
    return control == nullptr ? POINT{0, 0} : control->Origin();
}

int gNextControlId = 1000;

// Makes a child control of the window at `bounds`, relative to `origin`
// (both in the layout's pixels).
HWND MakeControl(HWND window, const wchar_t* className, const std::wstring& text, DWORD style,
                 DWORD exStyle, const app::TControlDef& def, POINT origin) {
    const RECT r = ScaledRect(origin.x + def.Bounds.Left, origin.y + def.Bounds.Top,
                              def.Bounds.Width, def.Bounds.Height);
    const HWND control = CreateWindowExW(
        exStyle, className, text.c_str(), WS_CHILD | style, r.left, r.top, r.right - r.left,
        r.bottom - r.top, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(gNextControlId++)),
        GetModuleHandleW(nullptr), nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(WindowFont()), FALSE);
    return control;
}

// The control that had the focus when it was disabled. Windows then leaves
// the focus with no control, and keys reach the window only as system keys
// (WM_SYSKEYDOWN); the control takes the focus back when it is enabled again,
// unless the user has put it elsewhere meanwhile.
HWND gFocusOfDisabled = nullptr;

void EnableControl(HWND control, bool enabled) {
    if (!enabled && GetFocus() == control) {
        gFocusOfDisabled = control;
    }
    EnableWindow(control, enabled ? TRUE : FALSE);
    if (enabled && control == gFocusOfDisabled) {
        gFocusOfDisabled = nullptr;
        if (GetFocus() == nullptr && GetActiveWindow() == GetAncestor(control, GA_ROOT)) {
            SetFocus(control);
        }
    }
}

template <typename Interface> class TWin32Adapter : public Interface, public TWin32Control {
public:
    TWin32Adapter(HWND handle, const app::TControlDef& def, POINT origin)
        : FName(def.Name),
          FHandle(handle), FOrigin{origin.x + def.Bounds.Left, origin.y + def.Bounds.Top},
          FDef(def) {
        SetWindowLongPtrW(FHandle, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(static_cast<TWin32Control*>(this)));
        ShowWindow(FHandle, def.Visible ? SW_SHOWNA : SW_HIDE);
    }
    ~TWin32Adapter() override { Destroy(FHandle); }

    const std::string& Name() const override { return FName; }
    bool Visible() const override {
        return (GetWindowLongPtrW(FHandle, GWL_STYLE) & WS_VISIBLE) != 0;
    }
    void SetVisible(bool value) override { ShowWindow(FHandle, value ? SW_SHOWNA : SW_HIDE); }
    void Repaint() override {
        RedrawWindow(FHandle, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
    }
    HWND Handle() const override { return FHandle; }
    POINT Origin() const override { return FOrigin; }

protected:
    // Takes the control away from this adapter first, so that nothing it
    // sends while it goes reaches a half-destroyed adapter.
    static void Destroy(HWND control) {
        if (control != nullptr && IsWindow(control)) {
            SetWindowLongPtrW(control, GWLP_USERDATA, 0);
            DestroyWindow(control);
        }
    }
    HBRUSH TextColors(HDC dc) {
        SetBkMode(dc, TRANSPARENT);
        if (FDef.HasFontColor) {
            SetTextColor(dc, ToColorRef(FDef.FontColor));
        }
        return GetSysColorBrush(COLOR_BTNFACE);
    }

    std::string FName;
    HWND FHandle;
    POINT FOrigin;
    app::TControlDef FDef;
};

// --- the window ------------------------------------------------------------------

class TWin32Form : public TWin32Adapter<app::IFormView> {
public:
    TWin32Form(HWND window, const app::TControlDef& def)
        : TWin32Adapter(window, Hidden(def), {0, 0}), FCaption(def.Caption) {}
    POINT Origin() const override { return {0, 0}; }
    std::string Caption() const override { return WindowText(FHandle); }
    // The window goes with its logic, after the message loop has ended.
    void Close() override {
        ShowWindow(FHandle, SW_HIDE);
        PostQuitMessage(0);
    }
    void SetVisible(bool value) override {
        ShowWindow(FHandle, value ? SW_SHOW : SW_HIDE);
        if (value) {
            UpdateWindow(FHandle);
        }
    }
    void SetTabOrder(const std::vector<app::IWidget*>& order) override {
        // The focus goes round the controls in their z-order; a control's
        // companions follow it.
        HWND previous = HWND_TOP;
        for (app::IWidget* item : order) {
            auto* control = dynamic_cast<TWin32Control*>(item);
            if (control == nullptr) {
                continue;
            }
            std::vector<HWND> stops{control->Handle()};
            for (HWND companion : control->Companions()) {
                stops.push_back(companion);
            }
            for (HWND stop : stops) {
                SetWindowLongPtrW(stop, GWL_STYLE, GetWindowLongPtrW(stop, GWL_STYLE) | WS_TABSTOP);
                SetWindowPos(stop, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
                previous = stop;
            }
        }
        // Labels lie beneath the boxes they may reach into, and the frames
        // beneath everything. Of two labels that overlap, the lower one on
        // the window lies above: a label's box may reach past its text into
        // the next label's line (the chosen file's name under the red one).
        SendToBottom([](const wchar_t* className,
                        LONG_PTR) { return lstrcmpiW(className, WC_STATICW) == 0; },
                     /*lowestOnTop=*/true);
        SendToBottom([](const wchar_t* className, LONG_PTR style) {
            return lstrcmpiW(className, WC_BUTTONW) == 0 && (style & 0x0F) == BS_GROUPBOX;
        });
    }

private:
    static app::TControlDef Hidden(app::TControlDef def) {
        def.Visible = false; // shown by TmainForm::Show
        return def;
    }
    // Moves the children that `wanted` picks beneath all others, keeping
    // their order among themselves or (lowestOnTop) ordering them by their
    // place on the window, the lowest on top.
    template <typename Predicate> void SendToBottom(Predicate wanted, bool lowestOnTop = false) {
        std::vector<HWND> chosen;
        for (HWND child = GetWindow(FHandle, GW_CHILD); child != nullptr;
             child = GetWindow(child, GW_HWNDNEXT)) {
            wchar_t className[32] = {};
            GetClassNameW(child, className, 32);
            if (wanted(className, GetWindowLongPtrW(child, GWL_STYLE))) {
                chosen.push_back(child);
            }
        }
        if (lowestOnTop) {
            std::stable_sort(chosen.begin(), chosen.end(), [](HWND a, HWND b) {
                RECT ra{};
                RECT rb{};
                GetWindowRect(a, &ra);
                GetWindowRect(b, &rb);
                return ra.top > rb.top;
            });
        }
        for (HWND child : chosen) {
            SetWindowPos(child, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
    }
    std::string FCaption;
};

// --- group box, label ------------------------------------------------------------

class TWin32GroupBox : public TWin32Adapter<app::IGroupBox> {
public:
    TWin32GroupBox(HWND window, POINT origin, const app::TControlDef& def)
        : TWin32Adapter(MakeControl(window, WC_BUTTONW, Widen(def.Caption),
                                    BS_GROUPBOX | WS_CLIPSIBLINGS, 0, def, origin),
                        def, origin),
          FCaption(def.Caption) {}
    const std::string& Caption() const override { return FCaption; }
    HBRUSH Colors(HDC dc) override { return TextColors(dc); }

private:
    std::string FCaption;
};

class TWin32Label : public TWin32Adapter<app::ILabel> {
public:
    TWin32Label(HWND window, POINT origin, const app::TControlDef& def)
        : TWin32Adapter(MakeControl(window, WC_STATICW, Widen(def.Caption),
                                    SS_LEFT | SS_NOPREFIX | WS_CLIPSIBLINGS, 0, def, origin),
                        def, origin),
          FCaption(def.Caption) {
        Fit();
    }
    const std::string& Caption() const override { return FCaption; }
    void SetCaption(const std::string& value) override {
        FCaption = value;
        SetWindowTextW(FHandle, Widen(value).c_str());
        Fit();
    }
    void SetFontColor(std::optional<app::TColor> color) override {
        FDef.HasFontColor = color.has_value() || FLayoutHasColor;
        FDef.FontColor = color.value_or(FLayoutColor);
        InvalidateRect(FHandle, nullptr, TRUE);
    }
    HBRUSH Colors(HDC dc) override { return TextColors(dc); }

private:
    // Widens the label, within its limit, when its text needs more room.
    void Fit() {
        if (FDef.MaxAutoWidth <= FDef.Bounds.Width) {
            return;
        }
        HDC dc = GetDC(FHandle);
        const HGDIOBJ previous = SelectObject(dc, WindowFont());
        int needed = 0;
        for (const std::wstring& line : CaptionLines(FCaption)) {
            SIZE size{};
            GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(line.size()), &size);
            needed = std::max(needed, static_cast<int>(size.cx));
        }
        SelectObject(dc, previous);
        ReleaseDC(FHandle, dc);
        RECT r{};
        GetWindowRect(FHandle, &r);
        const int width = std::clamp(needed, Scaled(FDef.Bounds.Width), Scaled(FDef.MaxAutoWidth));
        SetWindowPos(FHandle, nullptr, 0, 0, width, r.bottom - r.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    std::string FCaption;
    bool FLayoutHasColor = FDef.HasFontColor;
    app::TColor FLayoutColor = FDef.FontColor;
};

// --- check box -------------------------------------------------------------------

class TWin32CheckBox : public TWin32Adapter<app::ICheckBox> {
public:
    TWin32CheckBox(HWND window, POINT origin, const app::TControlDef& def)
        : TWin32Adapter(MakeControl(window, WC_BUTTONW, Widen(def.Caption),
                                    BS_AUTOCHECKBOX | WS_CLIPSIBLINGS, 0, def, origin),
                        def, origin),
          FCaption(def.Caption) {}
    const std::string& Caption() const override { return FCaption; }
    bool Checked() const override {
        return SendMessageW(FHandle, BM_GETCHECK, 0, 0) == BST_CHECKED;
    }
    void SetChecked(bool value) override {
        SendMessageW(FHandle, BM_SETCHECK, value ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    bool Enabled() const override { return IsWindowEnabled(FHandle) != 0; }
    void SetEnabled(bool value) override { EnableControl(FHandle, value); }
    // The box turns its mark over itself.
    void Command(HWND /*source*/, WORD code) override {
        if (code == BN_CLICKED) {
            Changed();
        }
    }
    HBRUSH Colors(HDC dc) override { return TextColors(dc); }

private:
    std::string FCaption;
};

// --- text box with ellipsis button ---------------------------------------------------

class TWin32ButtonEdit : public TWin32Adapter<app::IButtonEdit> {
public:
    TWin32ButtonEdit(HWND window, POINT origin, const app::TControlDef& def)
        : TWin32Adapter(MakeControl(window, WC_EDITW, Widen(def.Caption),
                                    ES_AUTOHSCROLL | WS_CLIPSIBLINGS, WS_EX_CLIENTEDGE, def,
                                    origin),
                        def, origin) {
        // The button sits inside the box's right end, above it; the text
        // stops short of it.
        const int side = def.Bounds.Height - 4;
        const int width = side + 2;
        app::TControlDef button = def;
        button.Name = def.Name + "Button";
        button.Bounds = {def.Bounds.Left + def.Bounds.Width - width - 2, def.Bounds.Top + 2, width,
                         side};
        FButton = MakeControl(window, WC_BUTTONW, L"...", BS_PUSHBUTTON, 0, button, origin);
        SetWindowLongPtrW(FButton, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(static_cast<TWin32Control*>(this)));
        ShowWindow(FButton, def.Visible ? SW_SHOWNA : SW_HIDE);
        SendMessageW(FHandle, EM_SETMARGINS, EC_RIGHTMARGIN, MAKELPARAM(0, Scaled(width + 2)));
        LeaveRoomForButton();
    }
    ~TWin32ButtonEdit() override { Destroy(FButton); }

    std::string Text() const override { return WindowText(FHandle); }
    void SetText(const std::string& value) override {
        SetWindowTextW(FHandle, Widen(value).c_str());
    }
    bool ButtonEnabled() const override { return IsWindowEnabled(FButton) != 0; }
    void SetButtonEnabled(bool value) override { EnableControl(FButton, value); }
    void SetVisible(bool value) override {
        TWin32Adapter::SetVisible(value);
        ShowWindow(FButton, value ? SW_SHOWNA : SW_HIDE);
    }
    HWND EllipsisButton() const { return FButton; }
    std::vector<HWND> Companions() const override { return {FButton}; }

    void Command(HWND source, WORD code) override {
        if (source == FButton && code == BN_CLICKED) {
            ClickButton(0);
        } else if (source == FHandle && (code == EN_SETFOCUS || code == EN_KILLFOCUS)) {
            // The focused box takes the light yellow background.
            InvalidateRect(FHandle, nullptr, TRUE);
        }
    }
    HBRUSH Colors(HDC dc) override {
        if (GetFocus() != FHandle) {
            return nullptr;
        }
        static const HBRUSH focused = CreateSolidBrush(ToColorRef(app::FocusedEditColor));
        SetBkColor(dc, ToColorRef(app::FocusedEditColor));
        return focused;
    }

private:
    // The box neither draws nor takes clicks where its button lies: the
    // button follows the box in the focus order, so it lies beneath it.
    void LeaveRoomForButton() {
        RECT box{};
        RECT button{};
        GetWindowRect(FHandle, &box);
        GetWindowRect(FButton, &button);
        OffsetRect(&button, -box.left, -box.top);
        HRGN region = CreateRectRgn(0, 0, box.right - box.left, box.bottom - box.top);
        HRGN hole = CreateRectRgnIndirect(&button);
        CombineRgn(region, region, hole, RGN_DIFF);
        DeleteObject(hole);
        // The window owns the region from here on.
        SetWindowRgn(FHandle, region, FALSE);
    }

    HWND FButton = nullptr;
};

// --- push button ------------------------------------------------------------------------

// The 16 x 16 pictures: a database drum with an arrow into it (backup) or
// out of it (restore), drawn in plain GDI.
void DrawDrum(HDC dc, RECT r, COLORREF body) {
    const int cap = (r.bottom - r.top) / 4;
    const HPEN pen =
        CreatePen(PS_SOLID, 1,
                  RGB(GetRValue(body) * 3 / 5, GetGValue(body) * 3 / 5, GetBValue(body) * 3 / 5));
    const HBRUSH fill = CreateSolidBrush(body);
    const HBRUSH top = CreateSolidBrush(RGB(std::min(255, GetRValue(body) * 13 / 10),
                                            std::min(255, GetGValue(body) * 13 / 10),
                                            std::min(255, GetBValue(body) * 13 / 10)));
    const HGDIOBJ oldPen = SelectObject(dc, pen);
    const HGDIOBJ oldBrush = SelectObject(dc, fill);
    Rectangle(dc, r.left, r.top + cap / 2, r.right, r.bottom - cap / 2);
    Ellipse(dc, r.left, r.bottom - cap, r.right, r.bottom);
    SelectObject(dc, top);
    Ellipse(dc, r.left, r.top, r.right, r.top + cap);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(top);
    DeleteObject(fill);
    DeleteObject(pen);
}

void DrawArrow(HDC dc, int x, int top, int bottom, bool down, COLORREF color) {
    const HPEN pen = CreatePen(PS_SOLID, Scaled(2), color);
    const HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, x, top, nullptr);
    LineTo(dc, x, bottom);
    const int tip = down ? bottom : top;
    const int back = down ? tip - Scaled(3) : tip + Scaled(3);
    MoveToEx(dc, x - Scaled(3), back, nullptr);
    LineTo(dc, x, tip);
    LineTo(dc, x + Scaled(4), back - (down ? Scaled(1) : -Scaled(1)));
    SelectObject(dc, old);
    DeleteObject(pen);
}

void DrawPicture(HDC dc, int x, int y, app::TButtonPicture picture) {
    const bool down = picture == app::TButtonPicture::Backup;
    DrawDrum(dc, RECT{x, y + Scaled(4), x + Scaled(10), y + Scaled(16)}, RGB(70, 130, 200));
    DrawArrow(dc, x + Scaled(13), y + Scaled(1), y + Scaled(12), down,
              down ? RGB(30, 140, 60) : RGB(200, 120, 20));
}

class TWin32Button : public TWin32Adapter<app::IButton> {
public:
    TWin32Button(HWND window, POINT origin, const app::TControlDef& def)
        : TWin32Adapter(
              MakeControl(window, WC_BUTTONW, Widen(def.Caption), BS_OWNERDRAW, 0, def, origin),
              def, origin),
          FCaption(def.Caption) {}
    const std::string& Caption() const override { return FCaption; }
    void SetCaption(const std::string& value) override {
        FCaption = value;
        SetWindowTextW(FHandle, Widen(value).c_str());
        InvalidateRect(FHandle, nullptr, TRUE);
    }
    bool Enabled() const override { return IsWindowEnabled(FHandle) != 0; }
    void SetEnabled(bool value) override { EnableControl(FHandle, value); }

    void Command(HWND /*source*/, WORD code) override {
        if (code == BN_CLICKED) {
            Click();
        }
    }

    // Drawn here, so that a button can have a red caption and a picture.
    void Draw(const DRAWITEMSTRUCT& item) override {
        HDC dc = item.hDC;
        RECT r = item.rcItem;
        const bool pressed = (item.itemState & ODS_SELECTED) != 0;
        const bool disabled = (item.itemState & ODS_DISABLED) != 0;
        if (FDef.Flat) {
            FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
            DrawEdge(dc, &r, pressed ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
        } else {
            DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
        }
        const HGDIOBJ oldFont = SelectObject(dc, WindowFont());
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, disabled            ? GetSysColor(COLOR_GRAYTEXT)
                         : FDef.HasFontColor ? ToColorRef(FDef.FontColor)
                                             : GetSysColor(COLOR_BTNTEXT));
        const int shift = pressed ? 1 : 0;
        const std::vector<std::wstring> lines = CaptionLines(FCaption);
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        const int lineHeight = metrics.tmHeight;
        const int pictureWidth = FDef.Picture != app::TButtonPicture::None ? Scaled(18) : 0;
        int top = (r.top + r.bottom - lineHeight * static_cast<int>(lines.size())) / 2 + shift;
        for (const std::wstring& line : lines) {
            SIZE size{};
            GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(line.size()), &size);
            const int left = (r.left + r.right - pictureWidth - size.cx) / 2 + shift;
            if (pictureWidth > 0) {
                DrawPicture(dc, left, top + (lineHeight - Scaled(16)) / 2, FDef.Picture);
            }
            TextOutW(dc, left + pictureWidth, top, line.c_str(), static_cast<int>(line.size()));
            top += lineHeight;
        }
        SelectObject(dc, oldFont);
        if ((item.itemState & ODS_FOCUS) != 0) {
            RECT focus = r;
            InflateRect(&focus, -Scaled(4), -Scaled(4));
            DrawFocusRect(dc, &focus);
        }
    }

private:
    std::string FCaption;
};

// --- multi-line text box -------------------------------------------------------------

// The box keeps its lines compactly and paints only those in sight
// (TOutputBox), so a command's output of any length costs the window the
// same per line.
class TWin32Memo : public TWin32Adapter<app::IMemo> {
public:
    TWin32Memo(HWND window, POINT origin, const app::TControlDef& def)
        : TWin32Adapter(
              MakeControl(window, OutputBoxClass(), L"", WS_VSCROLL | WS_BORDER, 0, def, origin),
              def, origin),
          FBox(*TOutputBox::Of(FHandle)) {}
    // Paints what the appended lines changed, nothing more: the box
    // invalidates that part itself.
    void Repaint() override { UpdateWindow(FHandle); }
    void Clear() override { FBox.Clear(); }
    std::vector<std::string> Lines() const override { return FBox.Text().Lines(); }

protected:
    void AppendLines(const std::vector<std::string>& lines) override { FBox.Append(lines); }

private:
    TOutputBox& FBox;
};

// --- progress bar ----------------------------------------------------------------------

class TWin32ProgressBar : public TWin32Adapter<app::IProgressBar> {
public:
    TWin32ProgressBar(HWND window, POINT origin, const app::TControlDef& def)
        : TWin32Adapter(
              MakeControl(window, PROGRESS_CLASSW, L"", PBS_SMOOTH, 0, WithHeight(def), origin),
              WithHeight(def), origin) {
        SendMessageW(FHandle, PBM_SETRANGE32, app::IProgressBar::Min, app::IProgressBar::Max);
        PositionChanged();
    }
    // Paints a change of the bar's filled part, if there is one.
    void Repaint() override { UpdateWindow(FHandle); }

protected:
    // A command steps the bar thousands of times for a few hundred pixels:
    // the control hears of a new position (and marks itself for painting)
    // only when its filled width changes.
    void PositionChanged() override {
        RECT inside{};
        GetClientRect(FHandle, &inside);
        const long long width = std::max<long long>(inside.right - inside.left, 1);
        const long long filled = (Position() - app::IProgressBar::Min) * width /
                                 (app::IProgressBar::Max - app::IProgressBar::Min);
        if (filled != FFilled || Position() == app::IProgressBar::Min ||
            Position() == app::IProgressBar::Max) {
            FFilled = filled;
            SendMessageW(FHandle, PBM_SETPOS, static_cast<WPARAM>(Position()), 0);
        }
    }

private:
    static app::TControlDef WithHeight(app::TControlDef def) {
        if (def.Bounds.Height <= 0) {
            def.Bounds.Height = 17;
        }
        return def;
    }
    long long FFilled = -1;
};

// --- file list -------------------------------------------------------------------------

class TWin32FileList : public TWin32Adapter<app::IFileList> {
public:
    TWin32FileList(HWND window, POINT origin, const app::TControlDef& def)
        : TWin32Adapter(MakeControl(window, WC_LISTBOXW, L"",
                                    LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER, 0,
                                    def, origin),
                        def, origin) {
        if (def.ItemHeight > 0) {
            SendMessageW(FHandle, LB_SETITEMHEIGHT, 0, Scaled(def.ItemHeight));
        }
        ItemsChanged();
    }

    bool Enabled() const override { return IsWindowEnabled(FHandle) != 0; }
    void SetEnabled(bool value) override { EnableControl(FHandle, value); }

    void Command(HWND /*source*/, WORD code) override {
        if (code == LBN_SELCHANGE) {
            UserSelected(static_cast<int>(SendMessageW(FHandle, LB_GETCURSEL, 0, 0)));
        }
    }

protected:
    void ItemsChanged() override {
        SendMessageW(FHandle, WM_SETREDRAW, FALSE, 0);
        SendMessageW(FHandle, LB_RESETCONTENT, 0, 0);
        for (const std::string& name : Items()) {
            SendMessageW(FHandle, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(name).c_str()));
        }
        SendMessageW(FHandle, WM_SETREDRAW, TRUE, 0);
        SelectionShown();
        InvalidateRect(FHandle, nullptr, TRUE);
    }
    void SelectionShown() override {
        SendMessageW(FHandle, LB_SETCURSEL, static_cast<WPARAM>(ItemIndex()), 0);
    }
};

// --- the window procedure ------------------------------------------------------------------

TWin32Host* gHost = nullptr;

// The size of the window's frame around its scaled layout.
SIZE gFrame{};

// The timer that makes a close request again while a command runs.
constexpr UINT_PTR CloseRetryTimer = 1;

// The system menu's "도움말" (a system command of the application's own:
// below 0xF000, a multiple of 16).
constexpr UINT HelpCommand = 0x0010;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        if (TWin32Control* control = ControlOf(reinterpret_cast<HWND>(lParam))) {
            control->Command(reinterpret_cast<HWND>(lParam), HIWORD(wParam));
            return 0;
        }
        break;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
        if (TWin32Control* control = ControlOf(reinterpret_cast<HWND>(lParam))) {
            if (HBRUSH brush = control->Colors(reinterpret_cast<HDC>(wParam))) {
                return reinterpret_cast<LRESULT>(brush);
            }
        }
        break;
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (TWin32Control* control = ControlOf(item->hwndItem)) {
            control->Draw(*item);
            return TRUE;
        }
        break;
    }
    case WM_GETMINMAXINFO:
        // The window keeps its size at every scale, also where the screen
        // is smaller than it: the system would cut it to the screen.
        if (gFrame.cx > 0) {
            auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
            limits->ptMaxTrackSize.x = std::max(limits->ptMaxTrackSize.x, gFrame.cx);
            limits->ptMaxTrackSize.y = std::max(limits->ptMaxTrackSize.y, gFrame.cy);
        }
        return 0;
    case WM_SETCURSOR:
        if (gHost != nullptr && gHost->Cursor() == app::TCursor::HourGlass) {
            ::SetCursor(LoadCursorW(nullptr, IDC_WAIT));
            return TRUE;
        }
        break;
    case WM_SYSCOMMAND:
        // The close box, Alt+F4 and the system menu's Close: the user's own
        // close, which the window's logic may turn into a question.
        if ((wParam & 0xFFF0) == SC_CLOSE && gHost != nullptr) {
            gHost->UserClose();
            return 0;
        }
        if ((wParam & 0xFFF0) == HelpCommand && gHost != nullptr) {
            gHost->HelpRequested();
            return 0;
        }
        break;
    case WM_HELP: // F1
        if (gHost != nullptr) {
            gHost->HelpRequested();
            return TRUE;
        }
        break;
    case WM_CLOSE:
        if (gHost != nullptr) {
            gHost->CloseRequested();
        } else {
            ShowWindow(window, SW_HIDE);
            PostQuitMessage(0);
        }
        return 0;
    case WM_TIMER:
        if (wParam == CloseRetryTimer && gHost != nullptr) {
            gHost->CloseRequested();
            return 0;
        }
        break;
    case WM_QUERYENDSESSION:
        return gHost == nullptr || gHost->QueryEndSession() ? TRUE : FALSE;
    case WM_ENDSESSION:
        // The session ends once this returns; the window closes unless a
        // command holds it (which the query has said).
        if (wParam != FALSE && gHost != nullptr) {
            gHost->CloseRequested();
        }
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void RegisterWindowClass() {
    static const bool registered = [] {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&controls);
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = WindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
        if (windowClass.hIcon == nullptr) {
            windowClass.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
        }
        windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        windowClass.lpszClassName = WindowClassName.c_str();
        return RegisterClassExW(&windowClass) != 0;
    }();
    (void)registered;
}

// A message box or dialog of this thread that waits for the user (there is
// at most one: they are modal) is answered as its close box would answer
// it: Cancel where it has one, else No, else OK.
BOOL CALLBACK AnswerBox(HWND box, LPARAM /*data*/) {
    wchar_t className[16] = {};
    GetClassNameW(box, className, 16);
    if (lstrcmpW(className, L"#32770") != 0 || !IsWindowVisible(box) || !IsWindowEnabled(box)) {
        return TRUE;
    }
    for (const int answer : {IDCANCEL, IDNO, IDOK}) {
        if (const HWND button = GetDlgItem(box, answer)) {
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED),
                         reinterpret_cast<LPARAM>(button));
            return FALSE;
        }
    }
    return TRUE;
}

void AnswerOpenBox() {
    EnumThreadWindows(GetCurrentThreadId(), AnswerBox, 0);
}

// Handles one message the way the window's loop does (Tab and the arrow
// keys move between the controls).
void Dispatch(HWND window, MSG& message) {
    if (window != nullptr && IsDialogMessageW(window, &message)) {
        return;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

} // namespace

HFONT WindowFont() {
    // One font for each scale the process lays a window out for.
    static std::vector<std::pair<int, HFONT>> made;
    for (const auto& [dpi, font] : made) {
        if (dpi == gDpi) {
            return font;
        }
    }
    const HFONT font =
        CreateFontW(-Scaled(12), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                    DEFAULT_PITCH | FF_DONTCARE, WindowFontFaceW().c_str());
    made.emplace_back(gDpi, font);
    return font;
}

std::string WindowFontFace() {
    return Narrow(WindowFontFaceW());
}

int SystemDpi() {
    HDC dc = GetDC(nullptr);
    const int dpi = dc != nullptr ? GetDeviceCaps(dc, LOGPIXELSY) : 0;
    if (dc != nullptr) {
        ReleaseDC(nullptr, dc);
    }
    return dpi > 0 ? dpi : 96;
}

// --- the host ---------------------------------------------------------------------------

TWin32Host::TWin32Host(int dpi) : FDpi(dpi > 0 ? dpi : 96) {
    gHost = this;
    gDpi = FDpi;
}

TWin32Host::~TWin32Host() {
    if (gHost == this) {
        gHost = nullptr;
    }
}

app::TFormHost TWin32Host::Host() {
    return app::FormHostOf(*this);
}

HWND TWin32Host::WindowOf(app::IWidget* widget) {
    auto* control = dynamic_cast<TWin32Control*>(widget);
    return control == nullptr ? nullptr : control->Handle();
}

std::unique_ptr<app::IFormView> TWin32Host::CreateForm(const app::TControlDef& def) {
    RegisterWindowClass();
    constexpr DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    // Bounds.Left/Top place the frame on the screen; the size is the
    // client area's.
    RECT frame = ScaledRect(0, 0, def.Bounds.Width, def.Bounds.Height);
    AdjustWindowRectEx(&frame, style, FALSE, WS_EX_CONTROLPARENT);
    gFrame = {frame.right - frame.left, frame.bottom - frame.top};
    FWindow = CreateWindowExW(
        WS_EX_CONTROLPARENT, WindowClassName.c_str(), Widen(def.Caption).c_str(), style,
        Scaled(def.Bounds.Left), Scaled(def.Bounds.Top), frame.right - frame.left,
        frame.bottom - frame.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(FWindow, WM_SETFONT, reinterpret_cast<WPARAM>(WindowFont()), FALSE);
    const HMENU systemMenu = GetSystemMenu(FWindow, FALSE);
    AppendMenuW(systemMenu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(systemMenu, MF_STRING, HelpCommand, L"도움말");
    return std::make_unique<TWin32Form>(FWindow, def);
}

std::unique_ptr<app::IGroupBox> TWin32Host::CreateGroupBox(app::IWidget* parent,
                                                           const app::TControlDef& def) {
    return std::make_unique<TWin32GroupBox>(FWindow, OriginOf(parent), def);
}

std::unique_ptr<app::ILabel> TWin32Host::CreateLabel(app::IWidget* parent,
                                                     const app::TControlDef& def) {
    return std::make_unique<TWin32Label>(FWindow, OriginOf(parent), def);
}

std::unique_ptr<app::IButtonEdit> TWin32Host::CreateButtonEdit(app::IWidget* parent,
                                                               const app::TControlDef& def) {
    return std::make_unique<TWin32ButtonEdit>(FWindow, OriginOf(parent), def);
}

std::unique_ptr<app::IButton> TWin32Host::CreateButton(app::IWidget* parent,
                                                       const app::TControlDef& def) {
    return std::make_unique<TWin32Button>(FWindow, OriginOf(parent), def);
}

std::unique_ptr<app::ICheckBox> TWin32Host::CreateCheckBox(app::IWidget* parent,
                                                           const app::TControlDef& def) {
    return std::make_unique<TWin32CheckBox>(FWindow, OriginOf(parent), def);
}

std::unique_ptr<app::IMemo> TWin32Host::CreateMemo(app::IWidget* parent,
                                                   const app::TControlDef& def) {
    return std::make_unique<TWin32Memo>(FWindow, OriginOf(parent), def);
}

std::unique_ptr<app::IProgressBar> TWin32Host::CreateProgressBar(app::IWidget* parent,
                                                                 const app::TControlDef& def) {
    return std::make_unique<TWin32ProgressBar>(FWindow, OriginOf(parent), def);
}

std::unique_ptr<app::IFileList> TWin32Host::CreateFileList(app::IWidget* parent,
                                                           const app::TControlDef& def) {
    return std::make_unique<TWin32FileList>(FWindow, OriginOf(parent), def);
}

// --- choosers ------------------------------------------------------------------------------

namespace {

HWND DialogOwner(app::IWidget* owner, HWND window) {
    const HWND control = TWin32Host::WindowOf(owner);
    return control != nullptr ? GetAncestor(control, GA_ROOT) : window;
}

// Opens the browser on the folder already in the box.
int CALLBACK BrowseCallback(HWND browser, UINT message, LPARAM /*param*/, LPARAM data) {
    if (message == BFFM_INITIALIZED && data != 0) {
        SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, data);
    }
    return 0;
}

} // namespace

bool TWin32Host::BrowseForFolder(const app::TFolderBrowseRequest& request, std::string& folder) {
    folder.clear();
    if (OnBrowseForFolder) {
        return OnBrowseForFolder(request, folder);
    }
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const std::wstring title = Widen(request.Title);
    const std::wstring initial = Widen(request.InitialFolder);
    wchar_t displayName[MAX_PATH] = {};
    BROWSEINFOW info{};
    info.hwndOwner = DialogOwner(request.Owner, FWindow);
    info.pszDisplayName = displayName;
    info.lpszTitle = title.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    info.lpfn = BrowseCallback;
    info.lParam = initial.empty() ? 0 : reinterpret_cast<LPARAM>(initial.c_str());
    bool chosen = false;
    if (PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info)) {
        wchar_t path[MAX_PATH] = {};
        if (SHGetPathFromIDListW(item, path)) {
            folder = Narrow(path);
            chosen = !folder.empty();
        }
        CoTaskMemFree(item);
    }
    if (SUCCEEDED(com)) {
        CoUninitialize();
    }
    return chosen;
}

bool TWin32Host::ExecuteOpenDialog(const app::TOpenDialogRequest& request, std::string& fileName) {
    fileName.clear();
    if (OnOpenDialog) {
        return OnOpenDialog(request, fileName);
    }
    // "description\0pattern\0...\0\0"
    std::wstring filter;
    for (const app::TFileFilter& entry : request.Filters) {
        filter += Widen(entry.Description);
        filter += L'\0';
        filter += Widen(entry.Pattern);
        filter += L'\0';
    }
    filter += L'\0';
    std::wstring defaultExt = Widen(request.DefaultExt);
    if (!defaultExt.empty() && defaultExt.front() == L'.') {
        defaultExt.erase(0, 1);
    }
    const std::wstring initialDir = Widen(request.InitialDir);
    const std::wstring title = Widen(request.Title);
    std::vector<wchar_t> buffer(32768, L'\0');
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = DialogOwner(request.Owner, FWindow);
    dialog.lpstrFilter = request.Filters.empty() ? nullptr : filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = buffer.data();
    dialog.nMaxFile = static_cast<DWORD>(buffer.size());
    dialog.lpstrInitialDir = initialDir.empty() ? nullptr : initialDir.c_str();
    dialog.lpstrTitle = title.empty() ? nullptr : title.c_str();
    dialog.lpstrDefExt = defaultExt.empty() ? nullptr : defaultExt.c_str();
    dialog.Flags = OFN_EXPLORER | (request.HideReadOnly ? OFN_HIDEREADONLY : 0) |
                   (request.EnableSizing ? OFN_ENABLESIZING : 0) |
                   (request.FileMustExist ? OFN_FILEMUSTEXIST : 0);
    if (!GetOpenFileNameW(&dialog)) {
        return false;
    }
    fileName = Narrow(buffer.data());
    return !fileName.empty();
}

// --- busy pointer, message loop --------------------------------------------------------------

void TWin32Host::SetCursor(app::TCursor value) {
    FCursor = value;
    ::SetCursor(LoadCursorW(nullptr, value == app::TCursor::HourGlass ? IDC_WAIT : IDC_ARROW));
}

bool TWin32Host::IsInputForWindow(const MSG& message) const {
    const bool input = (message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST) ||
                       (message.message >= WM_MOUSEFIRST && message.message <= WM_MOUSELAST);
    return input && FWindow != nullptr && message.hwnd != nullptr &&
           (message.hwnd == FWindow || IsChild(FWindow, message.hwnd));
}

app::IFormView* TWin32Host::Form() const {
    return dynamic_cast<app::IFormView*>(ControlOf(FWindow));
}

void TWin32Host::StopKey(const MSG& message) {
    const bool down = message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN;
    // Bit 30 of a key message: the key was down before (a repeat); bit 29:
    // Alt is held. A key comes as a system key (WM_SYSKEYDOWN) with Alt, and
    // also when no control has the focus (the one that had it was disabled
    // when the command began).
    const bool repeat = (message.lParam & (LPARAM{1} << 30)) != 0;
    const bool alt = (message.lParam & (LPARAM{1} << 29)) != 0;
    if (!down || repeat) {
        return;
    }
    if (message.wParam == VK_ESCAPE && !alt) {
        EscapePressed();
    } else if (message.wParam == VK_F4 && alt) {
        UserClose();
    }
}

bool TWin32Host::PumpOne(bool dropInput) {
    MSG message;
    if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        return false;
    }
    if (message.message == WM_QUIT) {
        // For the loop that runs the window.
        PostQuitMessage(static_cast<int>(message.wParam));
        return false;
    }
    if (!(dropInput && IsInputForWindow(message))) {
        Dispatch(FWindow, message);
    } else {
        StopKey(message);
    }
    return true;
}

void TWin32Host::ProcessMessages() {
    while (PumpOne(FInputBlocked)) {
    }
}

void TWin32Host::DiscardPendingInput() {
    // Peeking also takes what the user did while the thread was busy from
    // the system's input queue.
    while (PumpOne(true)) {
    }
}

void TWin32Host::CloseRequested() {
    if (!OnCloseRequest) {
        ShowWindow(FWindow, SW_HIDE);
        PostQuitMessage(0);
        return;
    }
    if (OnCloseRequest()) {
        KillTimer(FWindow, CloseRetryTimer);
    } else {
        AnswerOpenBox();
        SetTimer(FWindow, CloseRetryTimer, CloseRetryMilliseconds, nullptr);
    }
}

void TWin32Host::UserClose() {
    app::IFormView* form = Form();
    if (form != nullptr && !form->QueryClose()) {
        return;
    }
    CloseRequested();
}

void TWin32Host::HelpRequested() {
    if (app::IFormView* form = Form(); form != nullptr && form->OnHelp) {
        form->OnHelp();
    }
}

void TWin32Host::EscapePressed() {
    if (app::IFormView* form = Form()) {
        form->PressEscape();
    }
}

bool TWin32Host::QueryEndSession() {
    if (!FInputBlocked) {
        return true;
    }
    CloseRequested();
    return false;
}

void TWin32Host::Sleep(int milliseconds) {
    if (milliseconds > 0) {
        ::Sleep(static_cast<DWORD>(milliseconds));
    }
}

int TWin32Host::Run() {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (!(FInputBlocked && IsInputForWindow(message))) {
            Dispatch(FWindow, message);
        } else {
            StopKey(message);
        }
    }
    return static_cast<int>(message.wParam);
}

// --- message box ------------------------------------------------------------------------------

int ShowWin32MessageBox(const std::string& text, const std::string& caption, int flags) {
    const HWND active = GetActiveWindow();
    const HWND focus = GetFocus();
    const int code = MessageBoxW(active, Widen(text).c_str(), Widen(caption).c_str(),
                                 static_cast<UINT>(flags) | MB_APPLMODAL);
    if (active != nullptr && IsWindow(active)) {
        SetActiveWindow(active);
    }
    if (focus != nullptr && IsWindow(focus)) {
        SetFocus(focus);
    }
    return code;
}

void InstallWin32MessageBoxPresenter() {
    app::SetMessageBoxPresenter(&ShowWin32MessageBox);
}

} // namespace win32gui
