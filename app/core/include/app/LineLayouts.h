#pragma once
// The layouts an output view made of its lines (wrapped rows, their
// heights), kept while the text and the width to wrap at stay as they were.

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace app {

template <typename TLaid, typename TWidth> class TLineLayouts {
public:
    // The layout of `line` for the text at its edit count `edits`, wrapped
    // at `width`: the one kept, or the one `make()` gives. An edit of the
    // text or another width drops every layout kept.
    template <typename TMake>
    const TLaid& Get(std::size_t line, std::uint64_t edits, TWidth width, TMake&& make) {
        if (!FValid || FEdits != edits || FWidth != width) {
            FLaid.clear();
            FValid = true;
            FEdits = edits;
            FWidth = width;
        }
        const auto found = FLaid.find(line);
        if (found != FLaid.end()) {
            return found->second;
        }
        return FLaid.emplace(line, make()).first->second;
    }

    // Drops them all once more than `most` are kept (a view lays out the
    // lines it shows and a few around them; a long scroll leaves the rest).
    void Bound(std::size_t most) {
        if (FLaid.size() > most) {
            FLaid.clear();
        }
    }

    void Clear() { FLaid.clear(); }

private:
    std::unordered_map<std::size_t, TLaid> FLaid;
    bool FValid = false;
    std::uint64_t FEdits = 0;
    TWidth FWidth{};
};

} // namespace app
