/*
 * Builds the main window and runs searches through a DeviceSearch it owns. exec() first runs
 * OnInitDialog once, which shows the host address dialog and then the modal loop starts. OnSearch
 * checks the target text, clears the table and starts the search. Its rowFound signal adds each
 * row through ShowRow, and its finished signal re-enables Search through EndSearch. m_strHostIp
 * refers to the application's string, so the host address dialog, every search and the Upgrade
 * choice all use the same address.
 */
#include "discovery/CLumoDlg.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

#include "discovery/CBroadcastSocket.h"
#include "discovery/DiscoveryReply.h"
#include "discovery/ModulePacket.h"
#include "discovery/Selectip.h"
#include "platform/DialogUnits.h"
#include "platform/MessageBox.h"
#include "platform/ScreenFit.h"
#include "platform/UrlOpener.h"
#include "res/AppIcon.h"
#include "res/DialogTemplates.h"

using namespace discovery;
using namespace res::main_window;

namespace {

// The table sits this far from the client area's left, top, right and bottom edges.
constexpr int kTableLeft = 10;
constexpr int kTableTop = 43;
// Width 20 is 10 on each side; height 50 is the top offset of 43 plus 7 below. A 720 by 270 window
// gives a 700 by 220 table at (10, 43).
constexpr int kTableWidthMargin = 20;
constexpr int kTableHeightMargin = 50;

// The heading and three rows.
constexpr int kUsableTableHeight = 90;

// The caption for the search messages: start failure, low port and no devices found.
const QString kSearchCaption = QStringLiteral("Searching Result");

}  // namespace

// The dialog keeps only a reference to `hostAddress`, so that string must outlive the dialog.
CLumoDlg::CLumoDlg(QString& hostAddress, AboutBoxShower showAbout,
                   UpgradeWindowOpener openUpgradeWindow, QWidget* parent)
    : QDialog(parent),
      m_strHostIp(hostAddress),
      m_showAbout(std::move(showAbout)),
      m_openUpgradeWindow(std::move(openUpgradeWindow)) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);
    // The font must be set before BuildControls, because BuildControls converts dialog units to
    // pixels from font().
    setFont(platform::DialogFont(kDialog.fontPointSize));
    setWindowTitle(QString::fromLatin1(kDialog.caption));
    setWindowIcon(res::AppIcon());
    BuildControls();
    // The search is parented to the dialog, so Qt deletes it with the dialog. Both signals are
    // connected before any Start, so no row or finish is missed.
    m_search = new DeviceSearch(this);
    connect(m_search, &DeviceSearch::rowFound, this,
            [this](const DeviceRowTexts& texts) { ShowRow(texts); });
    connect(m_search, &DeviceSearch::finished, this, [this] { EndSearch(); });
    // The target box is also filled here, so a window shown without exec() still has a target.
    m_strTarget = QString::fromLatin1(kDefaultTarget);
    m_targetEdit->setText(m_strTarget);
}

CLumoDlg::~CLumoDlg() = default;

void CLumoDlg::BuildControls() {
    const platform::DialogBase base = platform::DialogBaseOf(font());
    auto place = [&](QWidget* w, const QRect& units) {
        w->setGeometry(platform::DialogUnitsToPixels(units, base));
    };

    auto* ipLabel = new QLabel(QStringLiteral("IP:"), this);
    place(ipLabel, kIpLabel);
    // The label is placed from dialog units and then shrunk or grown to fit its text.
    ipLabel->adjustSize();

    m_targetEdit = new QLineEdit(this);
    m_targetEdit->setObjectName(QStringLiteral("targetAddress"));
    m_targetEdit->setAccessibleName(QStringLiteral("IP:"));
    ipLabel->setBuddy(m_targetEdit);
    place(m_targetEdit, kTargetEdit);

    m_searchButton = new QPushButton(QStringLiteral("Search"), this);
    place(m_searchButton, kSearchButton);
    // Enter on a focused button presses that button; anywhere else in the window it searches,
    // and it never closes the window.
    m_searchButton->setDefault(true);
    connect(m_searchButton, &QPushButton::clicked, this, [this] { OnSearch(); });

    m_openButton = new QPushButton(QStringLiteral("Open"), this);
    place(m_openButton, kOpenButton);
    // Open and Upgrade are auto-default, so Enter while one of them has focus presses it instead
    // of searching.
    m_openButton->setAutoDefault(true);
    connect(m_openButton, &QPushButton::clicked, this, [this] { OnOpen(); });

    m_upgradeButton = new QPushButton(QStringLiteral("Upgrade"), this);
    place(m_upgradeButton, kUpgradeButton);
    m_upgradeButton->setAutoDefault(true);
    connect(m_upgradeButton, &QPushButton::clicked, this, [this] { OnUpgrade(); });

    m_list = new ::DeviceTable(this);
    place(m_list, kDeviceTable);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The request position comes from the table's viewport, so it is mapped through the
        // viewport to global coordinates.
        ShowContextMenu(m_list->viewport()->mapToGlobal(at), true);
    });
    connect(m_list, &::DeviceTable::pageRequested, this,
            [this](int row) { OpenPage(m_list->AddressOf(row)); });

    const QSize initial(platform::DialogUnitsToPixelsX(kDialog.width, base),
                        platform::DialogUnitsToPixelsY(kDialog.height, base));
    const QSize minimum(kMinimumWidth, kMinimumHeight);
    // On a small or magnified screen: the buttons whole, and a few rows of the table.
    const QRect buttons = platform::DialogUnitsToPixels(kUpgradeButton, base);
    // The smallest usable area is the Upgrade button's right edge plus 10 pixels wide and 43 + 90
    // = 133 pixels high.
    const QSize usable(buttons.right() + kTableLeft, kTableTop + kUsableTableHeight);
    // The starting size is the dialog-unit size but never less than 720 by 270.
    platform::FitToScreen(this, initial.expandedTo(minimum), minimum, usable);

    auto* about = new QShortcut(QKeySequence::HelpContents, this);
    connect(about, &QShortcut::activated, this, [this] { ShowAbout(); });
}

void CLumoDlg::OnInitDialog() {
    // Guarded so that a second exec() does not ask for the host address again.
    if (m_initialised) return;
    m_initialised = true;
    RunHostAddressDialog();
    // The target is reset after the host address dialog, whatever was typed in the box before.
    m_strTarget = QString::fromLatin1(kDefaultTarget);
    m_targetEdit->setText(m_strTarget);
}

int CLumoDlg::exec() {
    OnInitDialog();
    return QDialog::exec();
}

void CLumoDlg::RunHostAddressDialog() {
    // Selectip edits the application's host address in place; its exec() result is not checked.
    Selectip dialog(m_strHostIp, this);
    dialog.exec();
}

bool CLumoDlg::Searching() const { return m_search->Searching(); }

void CLumoDlg::OnSearch() {
    // A click during a running search does nothing.
    if (Searching()) return;
    const QString target = m_targetEdit->text();
    // Checked here so the user gets a message. The limit is 127 bytes of the local 8-bit text,
    // leaving room for the terminator in the 128-byte buffer.
    if (!CBroadcastSocket::TargetFits(target)) {
        platform::ShowMessage(
            this,
            QStringLiteral("The target address is too long: at most %1 characters.")
                .arg(kTargetBufferBytes - 1),
            {}, platform::MessageIcon::Warning);
        return;
    }
    m_searchButton->setEnabled(false);
    m_list->Clear();
    // The searched target is kept so that ShowRow and EndSearch can write it back into the box.
    m_strTarget = target;
    m_nShown = 0;
    // Resets the ring, opens the socket until it has opened once, sends the request three
    // times and starts the 10 ms tick.
    const DeviceSearch::StartResult started = m_search->Start(m_strHostIp, m_strTarget);
    // AlreadySearching and TargetTooLong cannot come back here because both were checked above.
    // Only Started leaves Search disabled, until EndSearch.
    if (started == DeviceSearch::StartResult::OpenFailed ||
        started == DeviceSearch::StartResult::SendFailed) {
        m_searchButton->setEnabled(true);
        ShowStartFailure(started == DeviceSearch::StartResult::SendFailed);
    }
}

void CLumoDlg::ShowStartFailure(bool sendFailed) {
    // An address of only blanks counts as none chosen.
    const QString where = m_strHostIp.trimmed().isEmpty()
                              ? QStringLiteral("no host address (none was chosen at start-up)")
                              : m_strHostIp;
    const QString what = sendFailed ? QStringLiteral(
                                          "The search request cannot be sent from %2 "
                                          "(UDP port %1).\n%3\n\nPress Search to try again.")
                                    : QStringLiteral(
                                          "The search cannot start: UDP port %1 on %2 cannot "
                                          "be opened.\n%3\n\nPress Search to try again.");
    // The first arg fills %1 with port 25120; the two-string arg then fills %2 with the address
    // and %3 with the socket's error text.
    platform::ShowMessage(this, what.arg(DISCOVERY_LOCAL_PORT).arg(where, m_search->OpenError()),
                          kSearchCaption, platform::MessageIcon::Error);
}

void CLumoDlg::ShowRow(const DeviceRowTexts& texts) {
    m_list->AddRow(texts);
    // Each row puts the searched target back in the box, undoing anything typed during the search.
    m_targetEdit->setText(m_strTarget);
    ++m_nShown;
    // A port such as 80 queues one message for that row. Several low-port modules give several
    // messages.
    if (texts.portValue < kLowestQuietPort) {
        // Shown from the event loop, so that rows keep arriving behind the box.
        QMetaObject::invokeMethod(
            this,
            [this] {
                platform::ShowMessage(this, QStringLiteral("Port number should greater than 1024."),
                                      kSearchCaption, platform::MessageIcon::Information);
            },
            Qt::QueuedConnection);
    }
}

void CLumoDlg::EndSearch() {
    m_searchButton->setEnabled(true);
    m_targetEdit->setText(m_strTarget);
    // Only a search that showed no rows reports that nothing was found.
    if (m_nShown == 0)
        platform::ShowMessage(this, QStringLiteral("No devices found!"), kSearchCaption,
                              platform::MessageIcon::Information);
}

bool CLumoDlg::OpenPage(const QString& address) {
    const QString url = QStringLiteral("http://") + address;
    if (platform::OpenUrl(url)) return true;
    platform::ShowMessage(
        this, QStringLiteral("%1 cannot be opened: %2.").arg(url, platform::UrlOpenFailure()), {},
        platform::MessageIcon::Warning);
    return false;
}

void CLumoDlg::OnOpen() {
    // One message is enough when no browser starts at all.
    for (int row : m_list->SelectedRows())
        if (!OpenPage(m_list->AddressOf(row))) return;
}

void CLumoDlg::OnUpgrade() {
    // Only MoreThanOneChecked is refused here; every other kind goes to the opener with its
    // target.
    const UpgradeChoice choice = ChooseUpgradeTarget(m_list->UpgradeRows(), m_strHostIp);
    if (choice.kind == UpgradeChoice::Kind::MoreThanOneChecked) {
        platform::ShowMessage(this, QStringLiteral("Please set ONE device server each time !!"));
        return;
    }
    if (m_openUpgradeWindow) m_openUpgradeWindow(this, choice.target);
}

void CLumoDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Skipped until the table exists. After that the table is sized in pixels from the fixed
    // margins, replacing its dialog-unit geometry.
    if (m_list)
        m_list->setGeometry(kTableLeft, kTableTop, width() - kTableWidthMargin,
                            height() - kTableHeightMargin);
}

void CLumoDlg::contextMenuEvent(QContextMenuEvent* event) {
    // Outside the table the menu has only the About entry.
    ShowContextMenu(event->globalPos(), false);
}

void CLumoDlg::ShowContextMenu(const QPoint& globalPos, bool overTable) {
    QMenu menu(this);
    if (overTable) {
        QAction* copy = menu.addAction(QStringLiteral("Copy"));
        // The shortcut is shown next to the entry; the action lives only as long as the menu.
        copy->setShortcut(QKeySequence::Copy);
        connect(copy, &QAction::triggered, this, [this] { m_list->CopyRows(); });
        menu.addSeparator();
    }
    QAction* about = menu.addAction(QString::fromLatin1(res::kAboutMenuText));
    connect(about, &QAction::triggered, this, [this] { ShowAbout(); });
    // Blocks until an entry is chosen or the menu is dismissed; the menu is destroyed when this
    // method returns.
    menu.exec(globalPos);
}

void CLumoDlg::ShowAbout() {
    if (m_showAbout) m_showAbout(this);
}
