// Catches every http(s) page the code under test hands to the desktop, in
// place of the browser, for as long as it lives.
//
// Main thread of the test only.
#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

class OpenedPages : public QObject {
    Q_OBJECT
public:
    OpenedPages();
    ~OpenedPages() override;
    QList<QUrl> pages;

public slots:
    void open(const QUrl& url) { pages.append(url); }
};
