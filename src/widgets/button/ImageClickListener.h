// The one-method interface through which pages receive an ImageView's
// clicks. Called on the GUI thread; the button does not own its listener.
#pragma once

class ImageView;
class QMouseEvent;

class ImageClickListener {
public:
    virtual ~ImageClickListener() = default;
    virtual void onClick(ImageView* view, QMouseEvent* event) = 0;
};
