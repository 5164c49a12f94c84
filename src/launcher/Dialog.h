// A modal dialog over a message window: DoModal runs OnInitDialog, then takes
// and dispatches messages until the dialog ends or the quit message arrives.
#pragma once

#include "launcher/MessageWindow.h"

class CDialog {
public:
    CDialog() = default;
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;
    virtual ~CDialog() = default;

    int DoModal();
    void EndDialog(int result);

    virtual bool OnInitDialog() { return true; }
    virtual bool DestroyWindow() { return true; }
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }

    HWND GetSafeHwnd() { return &m_wnd; }
    bool PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        return m_wnd.PostMessage(message, wParam, lParam);
    }
    void SetTimer(UINT id, unsigned elapseMs) { m_wnd.SetTimer(id, elapseMs); }
    void KillTimer(UINT id) { m_wnd.KillTimer(id); }
    void Invalidate() { m_wnd.Invalidate(); }

protected:
    virtual LRESULT WindowProc(const MSG& msg);
    // Asked between messages: has the user closed the window?
    virtual bool PollUserClose() { return false; }

private:
    // The window outlives every member of a derived dialog, so workers that
    // post to it while the dialog's members are destroyed post into a live queue.
    CMessageWindow m_wnd;
    bool m_bEndModal = false;
    int m_nModalResult = -1;
};
