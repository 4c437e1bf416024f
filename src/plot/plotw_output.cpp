// Help, Save and Print: the commands that act on the plot as a whole.
#include "plotw.h"

#include <QDir>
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
    // The path is used as given: no extension is added. A save that failed
    // must not pass for one that worked.
    if (!mPixmap.save(path, "PPM"))
        std::cerr << "PlotW::SaveAs, could not write the picture to "
                  << path.toLocal8Bit().constData() << std::endl;
}

QSize PlotW::FitToPage(QSize drawing, QSize page)
{
    const long long W = drawing.width();
    const long long H = drawing.height();
    const long long pw = page.width();
    const long long ph = page.height();
    if (W <= pw && H <= ph)
        return drawing;
    // A drawing without width has no proportions to keep; only its height
    // is fitted, rather than divide by zero.
    long long w = W != 0 ? pw : 0;
    long long h = W != 0 ? H * pw / W : H;
    if (h > ph) {
        h = ph;
        if (H != 0)
            w = ph * W / H;
    }
    return QSize(int(w), int(h));
}

void PlotW::Print()
{
    Refresh();
    QPrinter printer;
    // Qt 6 prints to a file as PDF; the set-up dialog shows the full path,
    // so the user sees where the file goes and may change it.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QDir::current().absoluteFilePath(QStringLiteral("vexilo.pdf")));
    printer.setPageSize(QPageSize(QPageSize::Letter));
    QPrintDialog setup(&printer, this);
    if (setup.exec() != QDialog::Accepted)
        return;

    const QSize fitted = FitToPage(QSize(mWidth, mHeight), QSize(printer.width(), printer.height()));
    if (fitted != QSize(mWidth, mHeight)) {
        mWidth = fitted.width();
        mHeight = fitted.height();
        mDirty = true;
    }
    QPainter p(&printer);
    // A job that could not start (say, its file cannot be created) gets
    // one line instead of a warning for every drawing call on a closed painter.
    const bool started = p.isActive();
    if (started)
        Draw(&p, &mPrintStyle);
    else
        std::cerr << "PlotW::Print, could not start the print job" << std::endl;
    mDirty = false;
    if (started)
        p.end();
}
