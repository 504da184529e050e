// The login page's history drop-downs, their deleters and picks, and the
// remembered-login placeholder of the password box.
#include "foundation/data/CLoginHistories.h"
#include "foundation/settings/CAppSetting.h"
#include "widgets/input/QMLineEdit.h"
#include "widgets/popup/ExpandListPop.h"
#include "widgets/toast/ToastWidget.h"
#include "windows/login/LoginWindow.h"

namespace {

const QString kPlaceholder = QString::fromLatin1(CLoginHistories::rememberedLoginPlaceholder);

} // namespace

void LoginWindow::showHistory(QLineEdit* box, const HistoryProvider& provider, const HistoryDeleter& deleter,
                              const HistoryPick& pick)
{
    const auto entries = provider();
    if (entries.empty()) {
        toast->showMesssage("没有登录记录！");
        return;
    }
    const QPoint corner = box->mapToGlobal(QPoint(0, 0));
    auto* pop = new ExpandListPop(329);
    pop->setObjectName("historyPop");
    pop->setItemPadding(12, 0, 12, 0);
    QList<QString> texts;
    QList<ExMenuButtonInfo> buttons;
    for (const auto& entry : entries) {
        texts.append(entry.empty() ? QString() : QString::fromStdString(entry.front()));
        buttons.append(ExMenuButtonInfo::clearButton());
    }
    pop->setItems(texts, buttons);
    pop->setOnItemClickCallback([pop, pick](const QString& text, int index) { pick(pop, text, index); });
    // The pop-up closes itself after its last row.
    connect(pop, &ExpandListPop::itemMenuClick, this, [pop, deleter](int index) {
        deleter(index);
        pop->removeItem(index);
    });
    pop->showPop(corner.x(), corner.y() + box->height() + 5);
}

// The entry is looked up by its position in a fresh read of the store; a row
// the store no longer has deletes nothing.
void LoginWindow::deleteAccount(int index)
{
    CLoginHistories* histories = g_cappSetting->getLoginHistoryManager();
    const auto entries = histories->getPubCloudAcc();
    if (index < 0 || index >= int(entries.size()) || entries[index].empty())
        return;
    histories->deletePubCloudAcc(entries[index].front());
    // The credential behind a shown placeholder may just have gone.
    onAccountTextChanged(accountEdit->text());
}

void LoginWindow::deleteConnectionId(int index)
{
    CLoginHistories* histories = g_cappSetting->getLoginHistoryManager();
    const auto entries = histories->getCerLoginAcc();
    if (index < 0 || index >= int(entries.size()) || entries[index].empty())
        return;
    histories->deleteCerAcc(entries[index].front());
}

void LoginWindow::onCerItemClick(ExpandListPop* pop, const QString& text, int)
{
    pop->dismiss();
    connIdEdit->setText(text);
}

void LoginWindow::onItemClick(ExpandListPop* pop, const QString& text, int)
{
    pop->dismiss();
    accountEdit->setText(text);
    if (g_cappSetting->isRememberPaw() && hasRememberedCredential(text))
        pwdEdit->setText(kPlaceholder);
}

bool LoginWindow::hasRememberedCredential(const QString& account) const
{
    const std::string wanted = account.toStdString();
    for (const auto& entry : g_cappSetting->getLoginHistoryManager()->getPubCloudAcc()) {
        if (!entry.empty() && entry.front() == wanted && entry.size() > 2 && !entry[2].empty())
            return true;
    }
    return false;
}

// The placeholder stands for the shown account's stored credential only: an
// account without one must not send the placeholder as its password.
void LoginWindow::onAccountTextChanged(const QString& account)
{
    if (pwdEdit->text() == kPlaceholder && !hasRememberedCredential(account))
        pwdEdit->clear();
}

// The first edit of a box that shows the placeholder empties it; the
// keystroke itself is dropped.
void LoginWindow::onPasswordTextChanged(const QString& text)
{
    if (!text.isEmpty() && text != kPlaceholder && lastPwdText == kPlaceholder)
        pwdEdit->clear();
    lastPwdText = pwdEdit->text();
}
