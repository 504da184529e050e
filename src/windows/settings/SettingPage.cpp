/*
 * Builds the settings window's two groups, the drive-S folder and the idle time-out, and paints
 * their frames and captions itself. chooseFolder runs the folder chooser, probes the chosen folder
 * and shows it in the read-only field, and the time-out pop-up updates the button text and
 * selectedIndex. Nothing reaches the settings until save writes both values and closes. closeEvent
 * then emits closed() and schedules deletion, so a page is shown once.
 */
#include "windows/settings/SettingPage.h"

#include "foundation/gui/WidgetUtils.h"
#include "foundation/log/CommonLog.h"
#include "foundation/settings/CAppSetting.h"
#include "widgets/button/ImageView.h"
#include "widgets/look/Look.h"
#include "widgets/popup/ExpandListPop.h"
#include "widgets/toast/ToastWidget.h"
#include "windows/common/FormParts.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

namespace {

// A default font with only its pixel size set, so the sizes do not follow the screen's DPI.
QFont pixelFont(int size)
{
    QFont font;
    font.setPixelSize(size);
    return font;
}

// The chooser used unless a test replaces it; it lists folders only and returns an empty string on
// cancel.
QString systemFolderDialog(QWidget* parent, const QString& title, const QString& start)
{
    return QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
}


} // namespace

SettingPage::SettingPage(QWidget* parent)
    : QWidget(parent, Qt::Drawer | Qt::FramelessWindowHint), dialogParent(parent), folderChooser(systemFolderDialog)
{
    // A window of its own (Qt::Drawer is a window type) whatever the parent.
    rounded = g_cappSetting->getWindowRadius() > 0;
    if (rounded) {
        // A translucent background lets the corners outside paintEvent's rounded rectangle stay
        // see-through.
        setAttribute(Qt::WA_TranslucentBackground);
    }
    setFixedSize(pageWidth, 300);
    pageFont = pixelFont(Look::kPageFontPixelSize);

    auto* folderRow = new QWidget(this);
    folderRow->setGeometry(30, top + 22, pageWidth - 50, 40);
    auto* row = new QHBoxLayout(folderRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    pathEdit = new QLineEdit(folderRow);
    pathEdit->setObjectName("sDiskPathEdit");
    pathEdit->setText(QString::fromStdString(g_cappSetting->getSDiskPath()));
    pathEdit->setReadOnly(true);
    pathEdit->setFixedHeight(40);
    pathEdit->setFont(pixelFont(Look::kSettingsFontPixelSize));
    pathEdit->setStyleSheet(
        QStringLiteral("QLineEdit{padding-left:5px;padding-right:5px;border:1px solid %1;"
                       "border-radius:6px;background:%2;color:%3;}")
            .arg(Look::css(Look::kFieldBorder), Look::css(Look::kSettingsGround), Look::css(Look::kMutedText)));
    auto* choose = new QPushButton("选择", folderRow);
    choose->setObjectName("chooseFolderButton");
    choose->setFlat(true);
    choose->setStyleSheet(
        QStringLiteral("QPushButton{color:%1;padding: 5px 5px}QPushButton:pressed{background-color:%2;}")
            .arg(Look::css(Look::kDarkText), Look::css(Look::kPressedGround)));
    connect(choose, &QPushButton::clicked, this, &SettingPage::chooseFolder);
    row->addWidget(pathEdit, 1);
    row->addWidget(choose, 0);

    timeoutButton = new QPushButton(this);
    timeoutButton->setObjectName("timeoutButton");
    timeoutButton->setFlat(true);
    timeoutButton->setGeometry(30, top + 131, pageWidth - 60, 40);
    timeoutButton->setFont(pixelFont(Look::kSettingsFontPixelSize));
    timeoutButton->setFixedHeight(40);
    timeoutButton->setStyleSheet(
        QStringLiteral("QWidget{text-align:left;padding-left:5px;padding-right:5px;border:1px "
                       "solid %1;border-radius:6px;background:%2;color:%3;}")
            .arg(Look::css(Look::kFieldBorder), Look::css(Look::kSettingsGround), Look::css(Look::kSecondaryText)));
    // A stored time-out that is not in the list keeps the default index 2: a stored 45 finds -1,
    // and the button shows "1小时".
    const int stored = timeoutMinutes.indexOf(g_cappSetting->getBrokenTime());
    if (stored >= 0) {
        selectedIndex = stored;
    }
    timeoutButton->setText(timeoutTexts.at(selectedIndex));
    connect(timeoutButton, &QPushButton::clicked, this, &SettingPage::openTimeoutList);

    auto* arrow = FormParts::expandIconButton(timeoutButton);
    arrow->setObjectName("timeoutArrow");
    // The arrow sits at x 290 inside the 330 px wide button, near its right end.
    arrow->move(pageWidth - 100, 3);
    connect(arrow, &ImageView::clicked, this, &SettingPage::openTimeoutList);

    // With the 390 px page: (390 - 20 - 60) / 2 = 155 px per button, cancel at x 30 and save at x
    // 205, with 20 px between them.
    const int buttonWidth = (pageWidth - 20 - 2 * 30) / 2;
    auto* cancel = new QPushButton("取消", this);
    cancel->setObjectName("cancelButton");
    cancel->setGeometry(30, 240, buttonWidth, 30);
    auto* saveButton = new QPushButton("保存", this);
    saveButton->setObjectName("saveButton");
    saveButton->setGeometry(pageWidth - 30 - buttonWidth, 240, buttonWidth, 30);
    for (QPushButton* button : {cancel, saveButton}) {
        button->setFont(pixelFont(Look::kSettingsFontPixelSize));
        button->setStyleSheet(Look::skyButtonStyle());
    }
    connect(cancel, &QPushButton::clicked, this, &SettingPage::close);
    connect(saveButton, &QPushButton::clicked, this, &SettingPage::save);

    toast = new ToastWidget(this);
    toast->setObjectName("settingToast");
}

void SettingPage::show(int x, int y)
{
    move(x, y);
    QWidget::show();
}

void SettingPage::setFolderChooser(FolderChooser chooser)
{
    // An empty std::function would throw when called, so an empty chooser falls back to the system
    // dialog.
    folderChooser = chooser ? std::move(chooser) : FolderChooser(systemFolderDialog);
}

QString SettingPage::pathText() const
{
    return pathEdit->text();
}

QString SettingPage::timeoutText() const
{
    return timeoutButton->text();
}

void SettingPage::chooseFolder()
{
    const std::string stored = g_cappSetting->getSDiskPath();
    CommonLog::instance()->log(DEBUG, "operator()", "g_appSetting.getSDiskPath() %s", stored.c_str());
    // The dialog starts at the stored path, not at a folder chosen but not yet saved.
    const QString folder = folderChooser(dialogParent, "选择S盘路径", QString::fromStdString(stored));
    // Cancelling the dialog leaves the field and the settings unchanged.
    if (folder.isEmpty()) {
        return;
    }
    CommonLog::instance()->log(DEBUG, "operator()", "%s", folder.toUtf8().constData());
    // Only a folder that passes the probe reaches the field; it is still stored only when save
    // runs.
    if (probeFolder(folder)) {
        pathEdit->setText(folder);
        toast->showMesssage("设置成功,请点击保存!");
    } else {
        toast->showMesssage("设置失败，您没有权限访问该路径");
    }
}

// A leftover probe file decides by its removal; otherwise a fresh one must
// be creatable (and is removed again). A missing folder must be creatable.
bool SettingPage::probeFolder(const QString& folder)
{
    if (!QDir(folder).exists()) {
        // mkpath also creates any missing parent folders, and its success is the whole answer.
        return QDir().mkpath(folder);
    }
    QFile probe(folder + "/.temp3xr");
    if (probe.exists()) {
        return probe.remove();
    }
    // Opening with ReadWrite creates the file; the file is closed before it is removed.
    bool ok = probe.open(QIODevice::ReadWrite | QIODevice::Text);
    probe.close();
    if (ok) {
        ok = probe.remove();
    }
    return ok;
}

void SettingPage::openTimeoutList()
{
    const QPoint corner = timeoutButton->mapToGlobal(QPoint(0, 0));
    // The list is 20 px wider than the button and starts 10 px to its left, overhanging 10 px on
    // each side, directly below it; global coordinates are used because the pop-up is a window of
    // its own.
    showTimeMsgWin(timeoutButton->width() + 20, corner.x() - 10, corner.y() + timeoutButton->height());
}

void SettingPage::showTimeMsgWin(int width, int x, int y)
{
    auto* pop = new ExpandListPop(width);
    pop->setObjectName("timeoutList");
    pop->setItemPadding(15, 0, 15, 0);
    pop->setItems(timeoutTexts, {});
    // The page is the connection's context object, so no pick reaches a page already deleted; the
    // index is the index into timeoutMinutes too.
    connect(pop, &ExpandListPop::itemClick, this, [this, pop](QString& text, int index) {
        timeoutButton->setText(text);
        selectedIndex = index;
        pop->dismiss();
    });
    pop->showPop(x, y);
}

void SettingPage::save()
{
    g_cappSetting->setSDiskPath(pathEdit->text().toUtf8().toStdString());
    // selectedIndex only ever holds an index of the list, from the constructor or a pick, so at()
    // stays in range.
    g_cappSetting->setBrokenTime(timeoutMinutes.at(selectedIndex));
    close();
}

void SettingPage::closeEvent(QCloseEvent* event)
{
    // closed() goes out before the deletion is scheduled, so listeners can drop their pointer
    // first.
    emit closed();
    QWidget::closeEvent(event);
    // Every close deletes the page, so a closed page cannot be shown again; the owner creates a
    // new one.
    deleteLater();
}

void SettingPage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Look::color(Look::kSettingsFrame), 1));
    painter.setBrush(Look::color(Look::kSettingsGround));
    const int cornerRadius = rounded ? 9 : 0;
    painter.drawRoundedRect(rect(), cornerRadius, cornerRadius);

    painter.setFont(pageFont);
    const QPen framePen(Look::color(Look::kSettingsGroupFrame), 0.4098360655737705);
    // The first frame spans y 30 to 105; the second starts 33 px lower at 138, so the time-out
    // button at y 161 sits inside it.
    const int secondTop = top + 75 + 33;
    painter.setPen(framePen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(15, top, pageWidth - 30, 75), 6, 6);
    painter.drawRoundedRect(QRectF(15, secondTop, pageWidth - 30, 75), 6, 6);
    // The first caption must be painted first: only it records captionHeight, which the second one
    // reuses.
    paintCaption(painter, "虚拟磁盘(S:)", top, true);
    paintCaption(painter, "空闲超时", secondTop, false);
}

// Like a group-box title: the caption interrupts its frame's top line.
void SettingPage::paintCaption(QPainter& painter, const QString& caption, int frameTop, bool remember)
{
    const QRect text = WidgetUtils::getTextRect(pageFont, caption);
    if (remember) {
        // Measured from the first caption and kept for both, so both captions sit at the same
        // offset from their frames.
        captionHeight = text.height();
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(Look::color(Look::kSettingsGround));
    // The patch, filled with the page ground, starts captionHeight above the frame top and is 30
    // px high, hiding the frame line behind the text; with captionHeight 16 and frameTop 30 it
    // covers y 14 to 44.
    painter.drawRect(QRect(29, frameTop - captionHeight, text.width() + 3, 30));
    painter.setPen(Look::color(Look::kDarkText));
    // The baseline is a quarter of the caption height below the frame line, e.g. 30 + 16 / 4 = 34,
    // so the text straddles the line.
    painter.drawText(QPoint(30, frameTop + captionHeight / 4), caption);
}
