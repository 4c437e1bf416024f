// The mouse: a left click picks, a left drag selects with a rubber band, the
// middle button reports the data coordinates under the pointer.
#include "plotw.h"

#include "data/numtext.h"

#include <QMenu>
#include <QMouseEvent>

#include <climits>
#include <cstdlib>
#include <iostream>

void PlotW::PickPoint(int, int) {}
void PlotW::SelectRect(int, int, int, int) {}
void PlotW::DrawRubberBand(int, int, int, int) {}

void PlotW::SetPickTolerance(int pixels)
{
    // The absolute value of INT_MIN is no int: the nearest one stands for it.
    mPickTolerance = pixels < -INT_MAX ? INT_MAX : std::abs(pixels);
}

void PlotW::mousePressEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    switch (e->button()) {
    case Qt::LeftButton:
        mPressX = pos.x();
        mPressY = pos.y();
        mDragging = true;
        break;
    case Qt::MiddleButton:
        mPressX = pos.x();
        mPressY = pos.y();
        break;
    case Qt::RightButton: {
        // "&Save" (the second item) lands under the pointer.
        const QList<QAction*> items = mPopup->actions();
        mPopup->popup(mapToGlobal(pos), items.size() > 1 ? items.at(1) : nullptr);
        break;
    }
    default:
        break;
    }
}

void PlotW::mouseMoveEvent(QMouseEvent* e)
{
    if (!mDragging)
        return;
    const QPoint pos = e->position().toPoint();
    DrawRubberBand(pos.x(), mPressX, pos.y(), mPressY);
}

void PlotW::mouseReleaseEvent(QMouseEvent* e)
{
    mDragging = false;
    const QPoint pos = e->position().toPoint();
    const int x = pos.x();
    const int y = pos.y();
    switch (e->button()) {
    case Qt::LeftButton:
        if (x == mPressX && y == mPressY)
            PickPoint(x, y);
        else
            SelectRect(x, mPressX, y, mPressY);
        ClearRubberBand();
        break;
    case Qt::MiddleButton:
        std::cout << "Cursor on point ( " << double(PixelToX(x)) << ", " << double(PixelToY(y))
                  << " )" << std::endl;
        break;
    default:
        break;
    }
}
