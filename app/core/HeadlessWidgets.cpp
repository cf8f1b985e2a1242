// The headless front end.
#include "app/HeadlessWidgets.h"

#include <chrono>
#include <thread>

namespace app {

THeadlessHost::THeadlessHost() = default;
THeadlessHost::~THeadlessHost() = default;

TFormHost THeadlessHost::Host() {
    return FormHostOf(*this);
}

// Records each created widget under its definition's name, with that definition and its parent,
// for later lookup. Ownership returns to the caller in the unique_ptr; the host keeps only the raw
// pointer.
template <typename T>
std::unique_ptr<T> THeadlessHost::Register(std::unique_ptr<T> widget, IWidget* parent,
                                           const TControlDef& def) {
    // A second widget with the same name replaces the map entry, but FOrder gets the name again,
    // so FOrder can hold duplicates.
    FWidgets[def.Name] = TEntry{widget.get(), def, parent};
    FOrder.push_back(def.Name);
    return widget;
}

std::unique_ptr<IFormView> THeadlessHost::CreateForm(const TControlDef& def) {
    // A form is top-level, so it registers with a null parent, the same value ParentOf returns for
    // an unknown name.
    return Register<IFormView>(std::make_unique<THeadlessForm>(nullptr, def), nullptr, def);
}

std::unique_ptr<IGroupBox> THeadlessHost::CreateGroupBox(IWidget* parent, const TControlDef& def) {
    return Register<IGroupBox>(std::make_unique<THeadlessGroupBox>(parent, def), parent, def);
}

std::unique_ptr<ILabel> THeadlessHost::CreateLabel(IWidget* parent, const TControlDef& def) {
    return Register<ILabel>(std::make_unique<THeadlessLabel>(parent, def), parent, def);
}

std::unique_ptr<IButtonEdit> THeadlessHost::CreateButtonEdit(IWidget* parent,
                                                             const TControlDef& def) {
    return Register<IButtonEdit>(std::make_unique<THeadlessButtonEdit>(parent, def), parent, def);
}

std::unique_ptr<IButton> THeadlessHost::CreateButton(IWidget* parent, const TControlDef& def) {
    return Register<IButton>(std::make_unique<THeadlessButton>(parent, def), parent, def);
}

std::unique_ptr<ICheckBox> THeadlessHost::CreateCheckBox(IWidget* parent, const TControlDef& def) {
    return Register<ICheckBox>(std::make_unique<THeadlessCheckBox>(parent, def), parent, def);
}

std::unique_ptr<IMemo> THeadlessHost::CreateMemo(IWidget* parent, const TControlDef& def) {
    return Register<IMemo>(std::make_unique<THeadlessMemo>(parent, def), parent, def);
}

std::unique_ptr<IProgressBar> THeadlessHost::CreateProgressBar(IWidget* parent,
                                                               const TControlDef& def) {
    return Register<IProgressBar>(std::make_unique<THeadlessProgressBar>(parent, def), parent, def);
}

std::unique_ptr<IFileList> THeadlessHost::CreateFileList(IWidget* parent, const TControlDef& def) {
    return Register<IFileList>(std::make_unique<THeadlessFileList>(parent, def), parent, def);
}

// Find, DefOf and ParentOf return nullptr for any name that was never registered; DefOf points
// into the map entry itself.
IWidget* THeadlessHost::Find(const std::string& name) const {
    const auto it = FWidgets.find(name);
    return it == FWidgets.end() ? nullptr : it->second.Widget;
}

const TControlDef* THeadlessHost::DefOf(const std::string& name) const {
    const auto it = FWidgets.find(name);
    return it == FWidgets.end() ? nullptr : &it->second.Def;
}

IWidget* THeadlessHost::ParentOf(const std::string& name) const {
    const auto it = FWidgets.find(name);
    return it == FWidgets.end() ? nullptr : it->second.Parent;
}

// The request is logged before the callback runs and the out value is cleared, so with no
// OnBrowseForFolder set the chooser reports a cancel with an empty folder.
bool THeadlessHost::BrowseForFolder(const TFolderBrowseRequest& request, std::string& folder) {
    FolderRequests.push_back(request);
    folder.clear();
    return OnBrowseForFolder ? OnBrowseForFolder(request, folder) : false;
}

// Works like BrowseForFolder: the request is logged, fileName is cleared, and it returns false
// when no OnOpenDialog is set.
bool THeadlessHost::ExecuteOpenDialog(const TOpenDialogRequest& request, std::string& fileName) {
    OpenRequests.push_back(request);
    fileName.clear();
    return OnOpenDialog ? OnOpenDialog(request, fileName) : false;
}

// The history keeps every value in call order, repeats included, while FCursor holds only the
// latest.
void THeadlessHost::SetCursor(TCursor value) {
    FCursor = value;
    CursorHistory.push_back(value);
}

// The counter rises before the optional callback runs, so a callback that reads it sees the
// current call counted.
void THeadlessHost::ProcessMessages() {
    ++ProcessMessagesCount;
    if (OnProcessMessages) {
        OnProcessMessages();
    }
}

void THeadlessHost::DiscardPendingInput() {
    ++DiscardCount;
    if (OnDiscardPendingInput) {
        OnDiscardPendingInput();
    }
}

// Every requested delay is logged, including zero or negative ones.
void THeadlessHost::Sleep(int milliseconds) {
    Sleeps.push_back(milliseconds);
    if (OnSleep) {
        OnSleep(milliseconds);
    }
    // The thread waits only when RealSleep is set and the delay is positive, so a zero or negative
    // value never blocks.
    if (RealSleep && milliseconds > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}

TDateTime THeadlessHost::Now() const {
    // With UseFixedNow set, every call returns the same FixedNow value instead of the system
    // clock.
    return UseFixedNow ? FixedNow : SystemNow();
}

} // namespace app
