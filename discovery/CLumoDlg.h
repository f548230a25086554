#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

#include "discovery/DeviceSearch.h"
#include "discovery/UpgradeTarget.h"
#include "widgets/DeviceTable.h"

class CBroadcastSocket;
class QLineEdit;
class QPushButton;
class QTimer;

// The main window: the target address, Search, Open and Upgrade, and the device table that
// shows the modules found by the last search. The table keeps its rows and their tick rule;
// the window runs the search and the actions on the rows.
class CLumoDlg : public QDialog {
public:
    using AboutBoxShower = std::function<void(QWidget* parent)>;
    using UpgradeWindowOpener =
        std::function<void(QWidget* parent, const discovery::UpgradeTarget&)>;

    // The application keeps the host address: the host address dialog sets `hostAddress`, and
    // every search and upgrade reads it. F1 and the About entry call `showAbout`; the Upgrade
    // button calls `openUpgradeWindow` for its choice. An empty callable does nothing.
    explicit CLumoDlg(QString& hostAddress, AboutBoxShower showAbout = {},
                      UpgradeWindowOpener openUpgradeWindow = {}, QWidget* parent = nullptr);
    ~CLumoDlg() override;

    // Runs the host address dialog and fills the target box; exec() calls it once before
    // the window is first shown.
    void OnInitDialog();
    int exec() override;

    void OnSearch();
    void OnOpen();
    void OnUpgrade();

    bool Searching() const;
    // The search engine, for tests that count its ticks.
    const discovery::DeviceSearch& Search() const { return *m_search; }
    ::DeviceTable* DeviceTable() const { return m_list; }
    QLineEdit* TargetEdit() const { return m_targetEdit; }
    QPushButton* SearchButton() const { return m_searchButton; }
    QPushButton* OpenButton() const { return m_openButton; }
    QPushButton* UpgradeButton() const { return m_upgradeButton; }

    static constexpr int SEARCH_TICK_MS = discovery::DeviceSearch::SEARCH_TICK_MS;
    static constexpr int IDLE_TICK_LIMIT = discovery::DeviceSearch::IDLE_TICK_LIMIT;
    static constexpr int kMinimumWidth = 720;
    static constexpr int kMinimumHeight = 270;

protected:
    // Runs Selectip modally; tests replace it to choose the host address themselves.
    virtual void RunHostAddressDialog();

    QString& m_strHostIp;  // the application's

    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void BuildControls();
    void ShowRow(const discovery::DeviceRowTexts& texts);
    void EndSearch();
    bool OpenPage(const QString& address);
    void ShowAbout();
    void ShowStartFailure(bool sendFailed);
    void ShowContextMenu(const QPoint& globalPos, bool overTable);

    ::DeviceTable* m_list = nullptr;
    QLineEdit* m_targetEdit = nullptr;
    QPushButton* m_searchButton = nullptr;
    QPushButton* m_openButton = nullptr;
    QPushButton* m_upgradeButton = nullptr;
    QString m_strTarget;
    discovery::DeviceSearch* m_search = nullptr;  // the search engine, shared with tessaly-cli
    AboutBoxShower m_showAbout;
    UpgradeWindowOpener m_openUpgradeWindow;
    bool m_initialised = false;
    int m_nShown = 0;  // rows shown in this search
};
