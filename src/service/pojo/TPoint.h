#pragma once

// A position in frame pixels.
class TPoint {
public:
    void setX(int value) { x = value; }
    void setY(int value) { y = value; }
    int getX() const { return x; }
    int getY() const { return y; }

private:
    int x = 0;
    int y = 0;
};
