// A check box whose text follows the translator: the text set from a
// translation key is set again from the key's current translation at every
// language change. GUI thread only.
#pragma once

#include <QCheckBox>

#include <string>

class QMCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit QMCheckBox(QWidget* parent = nullptr);
    ~QMCheckBox() override;

    // An empty key makes a plain text that is left alone.
    void setTextFromTr(const QString& text, const std::string& key);

protected:
    void changeEvent(QEvent* event) override;

private:
    std::string trKey;
};
