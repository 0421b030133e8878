// CZarvikDlg: the main dialog (template 102). It owns the serial port and the link line, opens and
// closes the port, and hosts the address engine, whose state members live in the engine base and
// whose host operations are bound here to the controls, the timers and the port.
#pragma once

#include "app/receive/ReceiveDisplay.h"
#include "controls/HyperLink.h"
#include "framework/Afx.h"
#include "protocol/AddressEngine.h"
#include "serial/SerialPort.h"

class CZarvikDlg : public CDialog, public CAddressEngine {
public:
    explicit CZarvikDlg(CWnd* pParent = nullptr);
    ~CZarvikDlg() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnOpenPort();
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnClearText();
    afx_msg void OnShowHelp();
    afx_msg void OnQuery();   // the engine's, then the lost device's box again
    afx_msg void OnModify();  // likewise

    void InitControls();
    void UpdateControlStates();
    void ResetToClosed();

    // Host operations of the engine.
    void HostSendBytes(const std::uint8_t* data, int count) override;
    void HostSetTimer(unsigned id, unsigned periodMs) override;
    void HostKillTimer(unsigned id) override;
    void HostSetStatus(const char* text) override;
    void HostEnableButton(EngineButton button, bool enable) override;
    void HostMessageBox(const char* text, unsigned type) override;
    void HostRefresh() override;
    int HostGetNewAddressIndex() override;
    void HostPause(unsigned ms) override;
    void HostTrace(const char* line) override;
    void HostLockRx() override;
    void HostUnlockRx() override;

    DECLARE_MESSAGE_MAP()

private:
    void RefreshReceiveNow();  // a refresh the operator asked for: written at once
    void ShowDeviceLostAgain();
    void ExchangeCurrentAddress(CDataExchange* pDX);

    // Members in the dialog's declaration order; the engine's flags, current address and texts
    // are in the CAddressEngine base.
    int m_nBaud;
    int m_nPortNr;
    CSerialPort m_port;
    CComboBox m_cbNewAddress;
    CStatic m_staticStatus;
    CButton m_btnOpen;
    CComboBox m_cbBaud;
    CComboBox m_cbPort;
    CHyperLink m_link;
    CRITICAL_SECTION m_rxLock;
    HICON m_hIcon;
    BOOL m_bPortOpen;

    CReceiveDisplay m_receive;             // edit 1010: shows the engine's receive text
    std::string m_strCurrentAddressShown;  // what edit 1013 holds after our last write
    bool m_bCurrentAddressShown = false;
};
