// Message-map lookup along the chain of base-class maps.
#include "framework/CmdTarget.h"

// Finds the handler for a message by walking linked tables: GetMessageMap gives the map of the
// object's own class, and each map leads to its base's map until the root's null pointer ends the
// walk. The first matching entry wins, so a derived class's entry hides its base's. The thunk's
// return value is the answer, and a FALSE from it ends the search as well.
const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

BOOL CCmdTarget::DispatchMapMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    // Commands must also match on code and id, which OnCmdMsg does; 0 is the number that ends a
    // list.
    if (message == WM_COMMAND || message == 0) return FALSE;
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nMessage != 0; ++e) {
            if (e->nMessage == message && e->nMessage != WM_REFLECT_BASE + WM_COMMAND)
                return e->pfn(this, wParam, lParam, pResult);
        }
    }
    return FALSE;
}

BOOL CCmdTarget::DispatchReflectedCommand(UINT nCode, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nMessage != 0; ++e) {
            if (e->nMessage == WM_REFLECT_BASE + WM_COMMAND && e->nCode == nCode)
                return e->pfn(this, wParam, lParam, pResult);
        }
    }
    return FALSE;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode) {
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nMessage != 0; ++e) {
            // ON_COMMAND entries carry code 0, which is also BN_CLICKED, so a button click reaches
            // them.
            if (e->nMessage == WM_COMMAND && e->nCode == static_cast<UINT>(nCode) && e->nID <= nID &&
                nID <= e->nLastID) {
                LRESULT ignored = 0;
                WPARAM wParam = MAKEWPARAM(nID, nCode);
                return e->pfn(this, wParam, 0, &ignored);
            }
        }
    }
    return FALSE;
}
