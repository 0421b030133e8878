// CMenu: the wide menu calls with code page 936 item texts.
#include "framework/Menu.h"

#include <map>
#include <memory>
#include <vector>

#include "framework/AfxText.h"

// Keeps one CMenu per handle and thread, and converts item texts between the callers' narrow
// strings and the wide menu calls; the wrappers own nothing, so no menu is destroyed here.
CMenu* CMenu::FromHandle(HMENU hMenu) {
    if (!hMenu) return nullptr;
    thread_local std::map<HMENU, std::unique_ptr<CMenu>> wrappers;
    auto& slot = wrappers[hMenu];
    if (!slot) {
        slot = std::make_unique<CMenu>();
        slot->m_hMenu = hMenu;
    }
    return slot.get();
}

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, const char* text) {
    if ((nFlags & MF_SEPARATOR) || !text) return ::AppendMenuW(m_hMenu, nFlags, nIDNewItem, nullptr);
    return ::AppendMenuW(m_hMenu, nFlags, nIDNewItem, AfxWideFromText(text).c_str());
}

UINT CMenu::GetMenuItemCount() const { return static_cast<UINT>(::GetMenuItemCount(m_hMenu)); }

UINT CMenu::GetMenuItemID(int nPos) const { return ::GetMenuItemID(m_hMenu, nPos); }

int CMenu::GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const {
    // Without a buffer the call returns the text's length, terminator excluded, so a text of five
    // characters needs a buffer of six. Zero covers an empty text as well as a failed lookup.
    int length = ::GetMenuStringW(m_hMenu, nIDItem, nullptr, 0, nFlags);
    if (length <= 0) {
        rString.Empty();
        return 0;
    }
    std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1, L'\0');
    int copied = ::GetMenuStringW(m_hMenu, nIDItem, buffer.data(), length + 1, nFlags);
    rString = CString(AfxTextFromWide(buffer.data(), copied));
    return rString.GetLength();
}
