/*
 * Runs a modal loop that passes window messages to WindowProc until EndDialog stores a result and
 * raises the end flag.
 */
#include "launcher/Dialog.h"

namespace {
// How long the loop waits before asking whether the user closed the window.
constexpr std::chrono::milliseconds kCloseCheckInterval(50);
}

int CDialog::DoModal()
{
    // Cleared before OnInitDialog, so that an EndDialog call made there is kept and the loop never
    // starts.
    m_bEndModal = false;
    m_nModalResult = -1;
    OnInitDialog();
    while (!m_bEndModal) {
        if (PollUserClose()) {
            OnCancel();
            continue;
        }
        MSG msg;
        GetMessageResult result = m_wnd.GetMessage(&msg, kCloseCheckInterval);
        // Quit leaves the result as it stands, which is -1 unless EndDialog has set one.
        if (result == GetMessageResult::kQuit)
            break;
        if (result == GetMessageResult::kMessage)
            WindowProc(msg);
    }
    DestroyWindow();
    return m_nModalResult;
}

void CDialog::EndDialog(int result)
{
    m_nModalResult = result;
    m_bEndModal = true;
}

LRESULT CDialog::WindowProc(const MSG& msg)
{
    switch (msg.message) {
    case WM_COMMAND:
        if (LoWord(msg.wParam) == IDOK)
            OnOK();
        else if (LoWord(msg.wParam) == IDCANCEL)
            OnCancel();
        break;
    case WM_CLOSE:
        OnCancel();
        break;
    default:
        break;
    }
    return 0;
}
