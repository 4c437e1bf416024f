// Help, Save and Print: the commands that act on the plot as a whole.
#include "plotw.h"

#include <QFileDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include <iostream>

void PlotW::Help()
{
    std::cout << "Help slot selected" << std::endl;
}

void PlotW::Save()
{
    Refresh();
    SaveAs(nullptr);
}

void PlotW::SaveAs(const char* fileName)
{
    QString path;
    if (fileName) {
        path = QString::fromLocal8Bit(fileName);
    } else {
        path = QFileDialog::getSaveFileName(this, QString(), QString(), QStringLiteral("*.ppm"));
        if (path.isEmpty())
            return;
    }
    // A save that failed must not pass for one that worked.
    if (!mPixmap.save(path, "PPM"))
        std::cerr << "vexilo: could not write the picture to " << path.toLocal8Bit().constData()
                  << std::endl;
}

void PlotW::Print()
{
    Refresh();
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QStringLiteral("vexilo.pdf"));
    printer.setPageSize(QPageSize(QPageSize::Letter));
    QPrintDialog setup(&printer, this);
    if (setup.exec() != QDialog::Accepted)
        return;

    const int pw = printer.width();
    const int ph = printer.height();
    if (mWidth > pw || mHeight > ph) {
        // Width first; the height only where the width's fit leaves it too tall.
        // A drawing without width keeps its width rather than divide by it.
        long long h = mWidth != 0 ? (long long)mHeight * pw / mWidth : mHeight;
        long long w = mWidth != 0 ? pw : 0;
        if (h > ph) {
            h = ph;
            w = (long long)ph * mWidth / mHeight;
        }
        mWidth = int(w);
        mHeight = int(h);
        mDirty = true;
    }
    QPainter p(&printer);
    Draw(&p, &mPrintStyle);
    mDirty = false;
    p.end();
}
