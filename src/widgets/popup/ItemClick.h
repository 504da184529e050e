// The row-click listener of a list pop-up: the pop-up, the row's full text
// and its index. Called on the GUI thread; the pop-up does not own it.
#pragma once

#include <QString>

class ExpandListPop;

class ItemClick {
public:
    virtual ~ItemClick() = default;
    virtual void onItemClick(ExpandListPop* pop, QString& text, int index) = 0;
};
