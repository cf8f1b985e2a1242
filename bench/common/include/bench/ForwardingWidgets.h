// A widget factory that makes every widget through another one, and a
// widget that hands its common part to another: a benchmark wraps the few
// widgets it watches or changes and keeps the rest as they are (header
// only: the Windows benchmark uses it too).
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/Widgets.h"

namespace bench {

class TForwardingFactory : public app::IWidgetFactory {
public:
    explicit TForwardingFactory(app::IWidgetFactory& inner) : FInner(inner) {}

    std::unique_ptr<app::IFormView> CreateForm(const app::TControlDef& d) override {
        return FInner.CreateForm(d);
    }
    std::unique_ptr<app::IGroupBox> CreateGroupBox(app::IWidget* p,
                                                   const app::TControlDef& d) override {
        return FInner.CreateGroupBox(p, d);
    }
    std::unique_ptr<app::ILabel> CreateLabel(app::IWidget* p, const app::TControlDef& d) override {
        return FInner.CreateLabel(p, d);
    }
    std::unique_ptr<app::IButtonEdit> CreateButtonEdit(app::IWidget* p,
                                                       const app::TControlDef& d) override {
        return FInner.CreateButtonEdit(p, d);
    }
    std::unique_ptr<app::IButton> CreateButton(app::IWidget* p,
                                               const app::TControlDef& d) override {
        return FInner.CreateButton(p, d);
    }
    std::unique_ptr<app::ICheckBox> CreateCheckBox(app::IWidget* p,
                                                   const app::TControlDef& d) override {
        return FInner.CreateCheckBox(p, d);
    }
    std::unique_ptr<app::IMemo> CreateMemo(app::IWidget* p, const app::TControlDef& d) override {
        return FInner.CreateMemo(p, d);
    }
    std::unique_ptr<app::IProgressBar> CreateProgressBar(app::IWidget* p,
                                                         const app::TControlDef& d) override {
        return FInner.CreateProgressBar(p, d);
    }
    std::unique_ptr<app::IFileList> CreateFileList(app::IWidget* p,
                                                   const app::TControlDef& d) override {
        return FInner.CreateFileList(p, d);
    }

protected:
    app::IWidgetFactory& FInner;
};

template <typename Interface> class TForwardingWidget : public Interface {
public:
    explicit TForwardingWidget(std::unique_ptr<Interface> inner) : FInner(std::move(inner)) {}
    const std::string& Name() const override { return FInner->Name(); }
    bool Visible() const override { return FInner->Visible(); }
    void SetVisible(bool value) override { FInner->SetVisible(value); }
    void Repaint() override { FInner->Repaint(); }

protected:
    std::unique_ptr<Interface> FInner;
};

// A box that counts the lines it is given and keeps the last few, so that
// a benchmark sees how a command ended without reading the whole box back
// (which would cost the window's memory and time it measures).
class TCountingMemo : public TForwardingWidget<app::IMemo> {
public:
    using TForwardingWidget::TForwardingWidget;
    void Clear() override {
        FInner->Clear();
        FCount = 0;
        FTail.clear();
    }
    std::vector<std::string> Lines() const override { return FInner->Lines(); }
    size_t Count() const { return FCount; }
    // The last lines given, at most 16.
    const std::vector<std::string>& Tail() const { return FTail; }

protected:
    void AppendLines(const std::vector<std::string>& lines) override {
        FCount += lines.size();
        FTail.insert(FTail.end(),
                     lines.end() - static_cast<std::ptrdiff_t>(std::min<size_t>(lines.size(), 16)),
                     lines.end());
        if (FTail.size() > 16) {
            FTail.erase(FTail.begin(), FTail.end() - 16);
        }
        Pass(lines);
    }
    // Hands the lines (split already) on to the box, a batch as a batch.
    virtual void Pass(const std::vector<std::string>& lines) { FInner->AppendBatch(lines); }

private:
    size_t FCount = 0;
    std::vector<std::string> FTail;
};

} // namespace bench
