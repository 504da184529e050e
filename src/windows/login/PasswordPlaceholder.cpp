/*
 * Keeps the password box's remembered-login placeholder in step with the chosen account and with
 * typing. Each call reads the login history from the application settings, and an entry whose
 * third field is non-empty counts as remembered. Only lastPwdText is kept between calls.
 */
#include "windows/login/PasswordPlaceholder.h"

#include "foundation/data/CLoginHistories.h"
#include "foundation/settings/CAppSetting.h"

#include <QLineEdit>

namespace {

const QString kPlaceholder = QString::fromLatin1(CLoginHistories::rememberedLoginPlaceholder);

} // namespace

PasswordPlaceholder::PasswordPlaceholder(QLineEdit* passwordBox) : box(passwordBox) {}

void PasswordPlaceholder::showForNewestAccount()
{
    CLoginHistories* histories = g_cappSetting->getLoginHistoryManager();
    const auto accounts = histories->getPubCloudAcc();
    // Only the newest (front) history entry decides here. lastPwdText is set even when the box is
    // left as it was.
    if (g_cappSetting->isRememberPaw() && !accounts.empty() && accounts.front().size() > 2 &&
        !accounts.front()[2].empty()) {
        box->setText(QString::fromStdString(histories->getLoginPwd("")));
    }
    lastPwdText = box->text();
}

void PasswordPlaceholder::showFor(const QString& account)
{
    if (g_cappSetting->isRememberPaw() && hasRememberedCredential(account)) {
        box->setText(kPlaceholder);
    }
}

bool PasswordPlaceholder::hasRememberedCredential(const QString& account)
{
    const std::string wanted = account.toStdString();
    for (const auto& entry : g_cappSetting->getLoginHistoryManager()->getPubCloudAcc()) {
        // The first field must match the account exactly, so differently cased text does not
        // match.
        if (!entry.empty() && entry.front() == wanted && entry.size() > 2 && !entry[2].empty()) {
            return true;
        }
    }
    return false;
}

// An account without a stored credential must not send the placeholder as
// its password.
void PasswordPlaceholder::accountChanged(const QString& account)
{
    if (box->text() == kPlaceholder && !hasRememberedCredential(account)) {
        box->clear();
    }
}

void PasswordPlaceholder::passwordChanged(const QString& text)
{
    // Example: the box shows the placeholder and a key is typed, so the text becomes the
    // placeholder plus that key. It differs from the placeholder and the last text was the
    // placeholder, so the box empties.
    if (!text.isEmpty() && text != kPlaceholder && lastPwdText == kPlaceholder) {
        box->clear();
    }
    // Read back from the box, so after a clear it records the empty text and the next keystroke is
    // kept.
    lastPwdText = box->text();
}
