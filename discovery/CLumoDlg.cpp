#include "discovery/CLumoDlg.h"

#include <algorithm>

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QTimer>

#include "discovery/CBroadcastSocket.h"
#include "discovery/DiscoveryReply.h"
#include "discovery/ModulePacket.h"
#include "discovery/Selectip.h"
#include "discovery/TableClipboardText.h"
#include "platform/DialogUnits.h"
#include "platform/MessageBox.h"
#include "platform/ScreenFit.h"
#include "platform/UrlOpener.h"
#include "res/AppIcon.h"
#include "res/DialogTemplates.h"

using namespace discovery;
using namespace res::main_window;

namespace {

struct ColumnSpec {
    const char* heading;
    int width;
};
constexpr ColumnSpec kColumns[kDeviceColumnCount] = {
    {"", 20},    {"NO.", 40},  {"Device Name", 130}, {"MAC Address", 130}, {"DHCP", 55},
    {"IP", 100}, {"Port", 50}, {"Mode", 50},         {"Status", 90},
};

// The table sits this far from the client area's left, top, right and bottom edges.
constexpr int kTableLeft = 10;
constexpr int kTableTop = 43;
constexpr int kTableWidthMargin = 20;
constexpr int kTableHeightMargin = 50;

// The heading and three rows.
constexpr int kUsableTableHeight = 90;

const QString kSearchCaption = QStringLiteral("Searching Result");

}  // namespace

CLumoDlg::CLumoDlg(QString& hostAddress, AboutBoxShower showAbout,
                   UpgradeWindowOpener openUpgradeWindow, QWidget* parent)
    : QDialog(parent),
      m_strHostIp(hostAddress),
      m_showAbout(std::move(showAbout)),
      m_openUpgradeWindow(std::move(openUpgradeWindow)) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);
    setFont(platform::DialogFont(kDialog.fontPointSize));
    setWindowTitle(QString::fromLatin1(kDialog.caption));
    setWindowIcon(res::AppIcon());
    BuildControls();
    m_search = new DeviceSearch(this);
    connect(m_search, &DeviceSearch::rowFound, this,
            [this](const DeviceRowTexts& texts) { ShowRow(texts); });
    connect(m_search, &DeviceSearch::finished, this, [this] { EndSearch(); });
    InsertColumns();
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
    m_openButton->setAutoDefault(true);
    connect(m_openButton, &QPushButton::clicked, this, [this] { OnOpen(); });

    m_upgradeButton = new QPushButton(QStringLiteral("Upgrade"), this);
    place(m_upgradeButton, kUpgradeButton);
    m_upgradeButton->setAutoDefault(true);
    connect(m_upgradeButton, &QPushButton::clicked, this, [this] { OnUpgrade(); });

    m_list = new QTableWidget(0, kDeviceColumnCount, this);
    m_list->setObjectName(QStringLiteral("deviceTable"));
    m_list->setAccessibleName(QStringLiteral("Devices"));
    place(m_list, kDeviceTable);
    m_list->setShowGrid(true);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->verticalHeader()->hide();
    // Rows as tight as a report list's: one line of text and a check box.
    m_list->verticalHeader()->setMinimumSectionSize(1);
    m_list->verticalHeader()->setDefaultSectionSize(m_list->fontMetrics().height() + 5);
    m_list->horizontalHeader()->setSectionsMovable(true);
    m_list->horizontalHeader()->setHighlightSections(false);
    m_list->setWordWrap(false);
    m_list->viewport()->installEventFilter(this);
    m_list->installEventFilter(this);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        ShowContextMenu(m_list->viewport()->mapToGlobal(at), true);
    });
    connect(m_list, &QTableWidget::clicked, this,
            [this](const QModelIndex& index) { OnClickList(index.row()); });
    connect(m_list, &QTableWidget::doubleClicked, this,
            [this](const QModelIndex& index) { OnDblclkList(index.row()); });

    const QSize initial(platform::DialogUnitsToPixelsX(kDialog.width, base),
                        platform::DialogUnitsToPixelsY(kDialog.height, base));
    const QSize minimum(kMinimumWidth, kMinimumHeight);
    // On a small or magnified screen: the buttons whole, and a few rows of the table.
    const QRect buttons = platform::DialogUnitsToPixels(kUpgradeButton, base);
    const QSize usable(buttons.right() + kTableLeft, kTableTop + kUsableTableHeight);
    platform::FitToScreen(this, initial.expandedTo(minimum), minimum, usable);

    auto* about = new QShortcut(QKeySequence::HelpContents, this);
    connect(about, &QShortcut::activated, this, [this] { ShowAbout(); });
}

void CLumoDlg::InsertColumns() {
    for (int column = 0; column < kDeviceColumnCount; ++column) {
        auto* header = new QTableWidgetItem(QString::fromLatin1(kColumns[column].heading));
        header->setTextAlignment(Qt::AlignCenter);
        m_list->setHorizontalHeaderItem(column, header);
        m_list->setColumnWidth(column, kColumns[column].width);
    }
    // The pixel widths suit a narrower dialog font than ours: the address column must still
    // show the longest dotted quad whole.
    const int widestAddress =
        m_list->fontMetrics().horizontalAdvance(QStringLiteral("255.255.255.255")) + 12;
    m_list->setColumnWidth(kColumnIp, std::max(kColumns[kColumnIp].width, widestAddress));
    m_list->horizontalHeaderItem(kColumnCheck)
        ->setData(Qt::AccessibleTextRole, QStringLiteral("Checked"));
}

void CLumoDlg::OnInitDialog() {
    if (m_initialised) return;
    m_initialised = true;
    RunHostAddressDialog();
    m_strTarget = QString::fromLatin1(kDefaultTarget);
    m_targetEdit->setText(m_strTarget);
}

int CLumoDlg::exec() {
    OnInitDialog();
    return QDialog::exec();
}

void CLumoDlg::RunHostAddressDialog() {
    Selectip dialog(m_strHostIp, this);
    dialog.exec();
}

bool CLumoDlg::Searching() const { return m_search->Searching(); }

void CLumoDlg::OnSearch() {
    if (Searching()) return;
    const QString target = m_targetEdit->text();
    if (!CBroadcastSocket::TargetFits(target)) {
        platform::ShowMessage(
            this,
            QStringLiteral("The target address is too long: at most %1 characters.")
                .arg(kTargetBufferBytes - 1),
            {}, platform::MessageIcon::Warning);
        return;
    }
    m_searchButton->setEnabled(false);
    m_list->setRowCount(0);
    m_strTarget = target;
    m_nShown = 0;
    // Resets the ring, opens the socket until it has opened once, sends the request three
    // times and starts the 10 ms tick.
    const DeviceSearch::StartResult started = m_search->Start(m_strHostIp, m_strTarget);
    if (started == DeviceSearch::StartResult::OpenFailed ||
        started == DeviceSearch::StartResult::SendFailed) {
        m_searchButton->setEnabled(true);
        ShowStartFailure(started == DeviceSearch::StartResult::SendFailed);
    }
}

void CLumoDlg::ShowStartFailure(bool sendFailed) {
    const QString where = m_strHostIp.trimmed().isEmpty()
                              ? QStringLiteral("no host address (none was chosen at start-up)")
                              : m_strHostIp;
    const QString what = sendFailed
                             ? QStringLiteral("The search request cannot be sent from %2 "
                                              "(UDP port %1).\n%3\n\nPress Search to try again.")
                             : QStringLiteral("The search cannot start: UDP port %1 on %2 cannot "
                                              "be opened.\n%3\n\nPress Search to try again.");
    platform::ShowMessage(this, what.arg(DISCOVERY_LOCAL_PORT).arg(where, m_search->OpenError()),
                          kSearchCaption, platform::MessageIcon::Error);
}

void CLumoDlg::ShowRow(const DeviceRowTexts& texts) {
    const int row = m_nShown;
    m_list->insertRow(row);
    auto* check = new QTableWidgetItem();
    check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    check->setCheckState(Qt::Unchecked);
    check->setTextAlignment(Qt::AlignCenter);
    m_list->setItem(row, kColumnCheck, check);
    for (DeviceColumn column : kFillOrder) {
        auto* item = new QTableWidgetItem(texts.Column(column));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        // Every column is inserted centred, cells as well as headings.
        item->setTextAlignment(Qt::AlignCenter);
        m_list->setItem(row, column, item);
    }
    m_targetEdit->setText(m_strTarget);
    ++m_nShown;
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
    if (m_nShown == 0)
        platform::ShowMessage(this, QStringLiteral("No devices found!"), kSearchCaption,
                              platform::MessageIcon::Information);
}

void CLumoDlg::OnClickList(int row) {
    // Exactly the clicked row ends checked, whether the click hit its check box (which the
    // view has toggled already) or any other cell.
    for (int r = 0; r < m_list->rowCount(); ++r) {
        QTableWidgetItem* item = m_list->item(r, kColumnCheck);
        if (!item) continue;
        const Qt::CheckState wanted = r == row ? Qt::Checked : Qt::Unchecked;
        if (item->checkState() != wanted) item->setCheckState(wanted);
    }
}

bool CLumoDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        CopyRows();
        return true;
    }
    // Space ticks the focused row as a click does, or unticks it: the keyboard can choose
    // between device mode and DHCP mode too.
    if (watched == m_list && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        const int row = m_list->currentRow();
        const QTableWidgetItem* check = row >= 0 ? m_list->item(row, kColumnCheck) : nullptr;
        if (check) OnClickList(check->checkState() == Qt::Checked ? -1 : row);
        return true;
    }
    // A click below the last row leaves no row checked.
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (!m_list->indexAt(mouse->position().toPoint()).isValid()) OnClickList(-1);
    }
    return QDialog::eventFilter(watched, event);
}

void CLumoDlg::OnDblclkList(int row) {
    if (row < 0) return;
    const QTableWidgetItem* ip = m_list->item(row, kColumnIp);
    if (ip && !ip->text().isEmpty()) OpenRowPage(row);
}

bool CLumoDlg::OpenRowPage(int row) {
    const QTableWidgetItem* ip = m_list->item(row, kColumnIp);
    const QString url = QStringLiteral("http://") + (ip ? ip->text() : QString());
    if (platform::OpenUrl(url)) return true;
    platform::ShowMessage(
        this, QStringLiteral("%1 cannot be opened: %2.").arg(url, platform::UrlOpenFailure()), {},
        platform::MessageIcon::Warning);
    return false;
}

void CLumoDlg::OnOpen() {
    // One message is enough when no browser starts at all.
    for (int row = 0; row < m_list->rowCount(); ++row) {
        const QTableWidgetItem* item = m_list->item(row, kColumnCheck);
        if (item && item->isSelected() && !OpenRowPage(row)) return;
    }
}

void CLumoDlg::OnUpgrade() {
    std::vector<DeviceRowState> rows;
    for (int row = 0; row < m_list->rowCount(); ++row) {
        auto text = [&](int column) {
            const QTableWidgetItem* item = m_list->item(row, column);
            return item ? item->text() : QString();
        };
        const QTableWidgetItem* check = m_list->item(row, kColumnCheck);
        rows.push_back({check && check->checkState() == Qt::Checked, text(kColumnName),
                        text(kColumnMac), text(kColumnIp)});
    }
    const UpgradeChoice choice = ChooseUpgradeTarget(rows, m_strHostIp);
    if (choice.kind == UpgradeChoice::Kind::MoreThanOneChecked) {
        platform::ShowMessage(this, QStringLiteral("Please set ONE device server each time !!"));
        return;
    }
    if (m_openUpgradeWindow) m_openUpgradeWindow(this, choice.target);
}

void CLumoDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (m_list)
        m_list->setGeometry(kTableLeft, kTableTop, width() - kTableWidthMargin,
                            height() - kTableHeightMargin);
}

void CLumoDlg::contextMenuEvent(QContextMenuEvent* event) {
    ShowContextMenu(event->globalPos(), false);
}

void CLumoDlg::ShowContextMenu(const QPoint& globalPos, bool overTable) {
    QMenu menu(this);
    if (overTable) {
        QAction* copy = menu.addAction(QStringLiteral("Copy"));
        copy->setShortcut(QKeySequence::Copy);
        connect(copy, &QAction::triggered, this, [this] { CopyRows(); });
        menu.addSeparator();
    }
    QAction* about = menu.addAction(QString::fromLatin1(res::kAboutMenuText));
    connect(about, &QAction::triggered, this, [this] { ShowAbout(); });
    menu.exec(globalPos);
}

QString CLumoDlg::TableText() const {
    std::vector<bool> selected(static_cast<std::size_t>(m_list->rowCount()), false);
    bool anySelected = false;
    for (const QModelIndex& index : m_list->selectionModel()->selectedIndexes()) {
        selected[static_cast<std::size_t>(index.row())] = true;
        anySelected = true;
    }
    auto text = [&](int row, int column) {
        const QTableWidgetItem* item = m_list->item(row, column);
        return item ? item->text() : QString();
    };
    QStringList headings;
    for (int column = kColumnNumber; column < kDeviceColumnCount; ++column)
        headings << m_list->horizontalHeaderItem(column)->text();
    QList<QStringList> rows;
    for (int row = 0; row < m_list->rowCount(); ++row) {
        if (anySelected && !selected[static_cast<std::size_t>(row)]) continue;
        QStringList cells;
        for (int column = kColumnNumber; column < kDeviceColumnCount; ++column)
            cells << text(row, column);
        rows << cells;
    }
    return TabSeparatedTable(headings, rows);
}

void CLumoDlg::CopyRows() { QGuiApplication::clipboard()->setText(TableText()); }

void CLumoDlg::ShowAbout() {
    if (m_showAbout) m_showAbout(this);
}
