/*
 * Gives the browser its command icons. BrowserIcon tries the icon theme's names for a glyph in
 * order; when the theme has none of them, it uses an icon drawn here with QPainter on a 32-unit
 * square grid. Drawn icons are rendered at four sizes and cached per glyph for the rest of the
 * run. IconOrStandard and ItemIcon do the same for file-system items: they prefer the icon
 * manager's icon and fall back to the style's file or folder icon.
 */
#include "widgets/BrowserIcons.h"

#include "filesys/FSItem.h"
#include "filesys/IconManager.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QStringList>

namespace {

// Theme names, best first: the full-colour names, then the symbolic ones.
QStringList ThemeNames(TBrowserGlyph g)
{
    // BrowserIcon tries each list in order. Some names serve several glyphs, such as
    // view-grid-symbolic for LargeIcons, SmallIcons and Thumbnails, and view-fullscreen for
    // SlideShow and Sorter.
    switch (g) {
    case TBrowserGlyph::App: return {"emblem-photos", "image-x-generic", "applications-graphics"};
    case TBrowserGlyph::ViewImage: return {"image-x-generic", "zoom-original", "image-x-generic-symbolic"};
    case TBrowserGlyph::SlideShow: return {"x-office-presentation", "view-fullscreen", "x-office-presentation-symbolic"};
    case TBrowserGlyph::EditImage: return {"applications-graphics", "accessories-text-editor", "document-edit-symbolic"};
    case TBrowserGlyph::Sorter: return {"view-restore", "view-fullscreen", "view-dual-symbolic"};
    case TBrowserGlyph::Preview: return {"document-print-preview", "text-x-preview", "view-reveal-symbolic"};
    case TBrowserGlyph::Find: return {"edit-find", "system-search", "edit-find-symbolic"};
    case TBrowserGlyph::Send: return {"mail-send", "mail-message-new", "mail-send-symbolic"};
    case TBrowserGlyph::LargeIcons: return {"view-app-grid-symbolic", "view-grid-symbolic"};
    case TBrowserGlyph::SmallIcons: return {"view-grid-symbolic"};
    case TBrowserGlyph::List: return {"view-list-bullet-symbolic", "view-list-symbolic"};
    case TBrowserGlyph::Details: return {"view-list-symbolic", "view-continuous-symbolic"};
    case TBrowserGlyph::Thumbnails: return {"view-paged-symbolic", "view-grid-symbolic"};
    case TBrowserGlyph::Preferences: return {"preferences-system", "preferences-other", "preferences-system-symbolic"};
    case TBrowserGlyph::Homepage: return {"web-browser", "go-home", "go-home-symbolic"};
    case TBrowserGlyph::Help: return {"help-browser", "help-contents", "help-contents-symbolic"};
    case TBrowserGlyph::Print: return {"document-print", "printer", "document-print-symbolic"};
    case TBrowserGlyph::Rename: return {"insert-text", "edit-rename", "insert-text-symbolic"};
    case TBrowserGlyph::Properties: return {"document-properties", "document-properties-symbolic"};
    case TBrowserGlyph::EmptyTrash: return {"user-trash", "user-trash-full", "user-trash-symbolic"};
    case TBrowserGlyph::First: return {"go-first", "go-first-symbolic"};
    case TBrowserGlyph::Previous: return {"go-previous", "go-previous-symbolic"};
    case TBrowserGlyph::Next: return {"go-next", "go-next-symbolic"};
    case TBrowserGlyph::Last: return {"go-last", "go-last-symbolic"};
    case TBrowserGlyph::Cut: return {"edit-cut", "edit-cut-symbolic"};
    case TBrowserGlyph::Copy: return {"edit-copy", "edit-copy-symbolic"};
    case TBrowserGlyph::Paste: return {"edit-paste", "edit-paste-symbolic"};
    case TBrowserGlyph::Delete: return {"edit-delete", "edit-delete-symbolic"};
    case TBrowserGlyph::Undo: return {"edit-undo", "edit-undo-symbolic"};
    case TBrowserGlyph::Favorite: return {"folder", "folder-symbolic"};
    case TBrowserGlyph::CDPlay: return {"media-playback-start", "media-playback-start-symbolic"};
    case TBrowserGlyph::CDPause: return {"media-playback-pause", "media-playback-pause-symbolic"};
    case TBrowserGlyph::CDStop: return {"media-playback-stop", "media-playback-stop-symbolic"};
    case TBrowserGlyph::CDPreviousTrack: return {"media-skip-backward", "media-skip-backward-symbolic"};
    case TBrowserGlyph::CDRewind: return {"media-seek-backward", "media-seek-backward-symbolic"};
    case TBrowserGlyph::CDFastForward: return {"media-seek-forward", "media-seek-forward-symbolic"};
    case TBrowserGlyph::CDNextTrack: return {"media-skip-forward", "media-skip-forward-symbolic"};
    case TBrowserGlyph::CDEject: return {"media-eject", "media-eject-symbolic"};
    case TBrowserGlyph::Refresh: return {"view-refresh", "view-refresh-symbolic"};
    case TBrowserGlyph::FolderNew: return {"folder-new", "folder-new-symbolic"};
    case TBrowserGlyph::Exit: return {"application-exit", "system-log-out", "application-exit-symbolic"};
    }
    // Reached for any value no case names. The empty list sends BrowserIcon straight to the drawn
    // icon.
    return {};
}

// The shared palette of the drawn icons: kInk for outlines and dark marks, kPaper for page fills,
// and the rest for accents.
const QColor kInk(0x33, 0x3b, 0x47);
const QColor kBlue(0x35, 0x84, 0xe4);
const QColor kGreen(0x2e, 0xa0, 0x43);
const QColor kRed(0xd0, 0x3a, 0x2f);
const QColor kPaper(0xfa, 0xfa, 0xfa);
const QColor kFolder(0xe5, 0xa5, 0x0a);

// Fills a triangle in the box from x to x + w, centred vertically on cy, h high. When `right` is
// set the tip is at the right, otherwise at the left. It uses the painter's current pen and brush,
// so callers set them first.
void Arrow(QPainter &p, bool right, double x, double cy, double w, double h)
{
    QPolygonF tri;
    if (right)
        tri << QPointF(x, cy - h / 2) << QPointF(x + w, cy) << QPointF(x, cy + h / 2);
    else
        tri << QPointF(x + w, cy - h / 2) << QPointF(x, cy) << QPointF(x + w, cy + h / 2);
    p.drawPolygon(tri);
}

// Draws a framed picture inside r. It draws an outlined rectangle, then an outline-free kGreen
// polygon running from one unit inside the bottom corners up through three inner points. Last
// comes a disc near the top right whose radius is a tenth of r's width. It leaves no pen and a
// fill brush set.
void Picture(QPainter &p, const QRectF &r)
{
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(QColor(0xcf, 0xe8, 0xfc));
    p.drawRect(r);
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    QPolygonF hill;
    hill << QPointF(r.left() + 1, r.bottom() - 1) << QPointF(r.left() + r.width() * 0.4, r.top() + r.height() * 0.45)
         << QPointF(r.left() + r.width() * 0.65, r.top() + r.height() * 0.7)
         << QPointF(r.left() + r.width() * 0.8, r.top() + r.height() * 0.55) << QPointF(r.right() - 1, r.bottom() - 1);
    p.drawPolygon(hill);
    p.setBrush(QColor(0xf6, 0xd3, 0x2d));
    p.drawEllipse(QPointF(r.right() - r.width() * 0.25, r.top() + r.height() * 0.28), r.width() * 0.1, r.width() * 0.1);
}

// A plain page: kPaper fill with a 1.5-wide kInk outline. The pen and brush stay set for whatever
// the caller draws next.
void Page(QPainter &p, const QRectF &r)
{
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(kPaper);
    p.drawRect(r);
}

// A folder in r. A tab spans the left 40 percent, 3 units below the top, then slopes to half the
// width; the body runs from 7 units below the top to the bottom. The outline is kFolder darkened
// by darker(140).
void Folder(QPainter &p, const QRectF &r)
{
    p.setPen(QPen(kFolder.darker(140), 1.5));
    p.setBrush(kFolder);
    QPainterPath path;
    path.moveTo(r.left(), r.top() + 3);
    path.lineTo(r.left() + r.width() * 0.4, r.top() + 3);
    path.lineTo(r.left() + r.width() * 0.5, r.top() + 7);
    path.lineTo(r.right(), r.top() + 7);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.drawPath(path);
}

// A cells × cells block of kBlue squares centred on the 32-unit grid. For example, 2 cells of 11
// with a gap of 3 span 25 units from 3.5; 3 cells of 6 with a gap of 3 span 24 from 4.
void Grid(QPainter &p, int cells, double cell, double gap)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    const double total = cells * cell + (cells - 1) * gap;
    const double start = (32 - total) / 2;
    for (int y = 0; y < cells; ++y)
        for (int x = 0; x < cells; ++x)
            p.drawRect(QRectF(start + x * (cell + gap), start + y * (cell + gap), cell, cell));
}

// Draws `rows` kInk lines spread evenly from y = 7 to y = 25; 4 rows fall at 7, 13, 19 and 25.
// When `bullets` is set, a kBlue square precedes each line and the line starts at 12 instead of 5.
// The spacing divides by rows − 1, so `rows` must be at least 2.
void Lines(QPainter &p, int rows, bool bullets)
{
    for (int i = 0; i < rows; ++i) {
        const double y = 7 + i * (18.0 / (rows - 1));
        if (bullets) {
            p.setPen(Qt::NoPen);
            p.setBrush(kBlue);
            p.drawRect(QRectF(5, y - 2, 4, 4));
        }
        p.setPen(QPen(kInk, 2));
        p.drawLine(QPointF(bullets ? 12 : 5, y), QPointF(27, y));
    }
}

// Paints one glyph in 32-unit coordinates. FallbackBrowserIcon scales the painter first, so the
// same numbers serve every pixmap size, and antialiasing blends the fractional edges that the
// scaling produces.
void Draw(QPainter &p, TBrowserGlyph g)
{
    p.setRenderHint(QPainter::Antialiasing);
    switch (g) {
    case TBrowserGlyph::App:
    case TBrowserGlyph::ViewImage:
        Picture(p, QRectF(3, 6, 26, 20));
        break;
    // An outlined filled rectangle from y 5 to 24, with a kGreen triangle inside it centred on its
    // height at 14.5, and a short vertical line below it.
    case TBrowserGlyph::SlideShow:
        p.setPen(QPen(kInk, 1.5));
        p.setBrush(QColor(0x24, 0x1f, 0x31));
        p.drawRect(QRectF(3, 5, 26, 19));
        p.setPen(Qt::NoPen);
        p.setBrush(kGreen);
        Arrow(p, true, 13, 14.5, 8, 10);
        p.setPen(QPen(kInk, 2));
        p.drawLine(QPointF(16, 24), QPointF(16, 29));
        break;
    // A smaller picture crossed on its right by a thick, round-capped kRed diagonal line.
    case TBrowserGlyph::EditImage:
        Picture(p, QRectF(3, 8, 20, 16));
        p.setPen(QPen(kRed, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(15, 26), QPointF(28, 8));
        break;
    case TBrowserGlyph::Sorter:
        Picture(p, QRectF(3, 3, 26, 26));
        break;
    case TBrowserGlyph::Preview:
        Page(p, QRectF(6, 3, 18, 24));
        p.setPen(QPen(kInk, 2.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(17, 17), 5, 5);
        p.drawLine(QPointF(21, 21), QPointF(28, 28));
        break;
    case TBrowserGlyph::Find:
        p.setPen(QPen(kInk, 3));
        p.setBrush(QColor(0xcf, 0xe8, 0xfc));
        p.drawEllipse(QPointF(13, 13), 8, 8);
        p.setPen(QPen(kInk, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(19, 19), QPointF(28, 28));
        break;
    case TBrowserGlyph::Send:
        p.setPen(QPen(kInk, 1.5));
        p.setBrush(kPaper);
        p.drawRect(QRectF(3, 8, 26, 17));
        p.drawLine(QPointF(3, 8), QPointF(16, 18));
        p.drawLine(QPointF(29, 8), QPointF(16, 18));
        break;
    case TBrowserGlyph::LargeIcons: Grid(p, 2, 11, 3); break;
    case TBrowserGlyph::SmallIcons: Grid(p, 3, 6, 3); break;
    case TBrowserGlyph::List: Lines(p, 4, true); break;
    case TBrowserGlyph::Details:
        Lines(p, 5, false);
        p.setPen(QPen(kInk, 1));
        p.drawLine(QPointF(16, 4), QPointF(16, 28));
        break;
    case TBrowserGlyph::Thumbnails:
        p.setPen(QPen(kInk, 1));
        // Four 12-unit pictures in a 2 × 2 grid, 14 units apart; Picture replaces the pen set
        // here.
        for (int i = 0; i < 4; ++i)
            Picture(p, QRectF(3 + (i % 2) * 14, 3 + (i / 2) * 14, 12, 12));
        break;
    // Eight small rectangles are rotated in 45-degree steps about (16, 16), each reaching from 13
    // to 7 units from the centre. A disc of radius 9 then covers their inner ends, and a kPaper
    // disc of radius 4 sits at the centre. save and restore undo each translate and rotate, so
    // every rectangle starts from the unrotated painter.
    case TBrowserGlyph::Preferences: {
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        for (int i = 0; i < 8; ++i) {
            p.save();
            p.translate(16, 16);
            p.rotate(i * 45);
            p.drawRect(QRectF(-2.5, -13, 5, 6));
            p.restore();
        }
        p.drawEllipse(QPointF(16, 16), 9, 9);
        p.setBrush(kPaper);
        p.drawEllipse(QPointF(16, 16), 4, 4);
        break;
    }
    case TBrowserGlyph::Homepage:
        p.setPen(QPen(kInk, 1.5));
        p.setBrush(kPaper);
        p.drawRect(QRectF(8, 15, 16, 13));
        p.setBrush(kRed);
        p.drawPolygon(QPolygonF() << QPointF(4, 16) << QPointF(16, 4) << QPointF(28, 16));
        p.setBrush(kBlue);
        p.drawRect(QRectF(14, 20, 5, 8));
        break;
    case TBrowserGlyph::Help:
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawEllipse(QPointF(16, 16), 13, 13);
        // The font is a bold 20-pixel copy of the painter's font; the text is centred in the whole
        // 32-unit square over the disc.
        p.setPen(QPen(Qt::white));
        {
            QFont f = p.font();
            f.setBold(true);
            f.setPixelSize(20);
            p.setFont(f);
        }
        p.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter, QStringLiteral("?"));
        break;
    // The middle rounded rectangle keeps Page's pen. One page sits above it and another overlaps
    // its lower part.
    case TBrowserGlyph::Print:
        Page(p, QRectF(9, 3, 14, 10));
        p.setBrush(QColor(0x9a, 0x99, 0x96));
        p.drawRoundedRect(QRectF(3, 12, 26, 12), 2, 2);
        Page(p, QRectF(9, 20, 14, 9));
        break;
    case TBrowserGlyph::Rename:
        p.setPen(QPen(kInk, 1.5));
        p.setBrush(kPaper);
        p.drawRect(QRectF(3, 10, 26, 12));
        p.setPen(QPen(kBlue, 2));
        p.drawLine(QPointF(20, 7), QPointF(20, 25));
        p.setPen(QPen(kInk, 2));
        p.drawLine(QPointF(6, 16), QPointF(16, 16));
        break;
    case TBrowserGlyph::Properties:
        Page(p, QRectF(6, 3, 20, 26));
        p.setPen(QPen(kInk, 1.5));
        for (int i = 0; i < 4; ++i)
            p.drawLine(QPointF(10, 9 + i * 5), QPointF(22, 9 + i * 5));
        break;
    case TBrowserGlyph::EmptyTrash:
        p.setPen(QPen(kInk, 1.5));
        p.setBrush(QColor(0xde, 0xdd, 0xda));
        p.drawPolygon(QPolygonF() << QPointF(7, 9) << QPointF(25, 9) << QPointF(23, 29) << QPointF(9, 29));
        p.drawRect(QRectF(5, 6, 22, 3));
        p.drawRect(QRectF(13, 3, 6, 3));
        break;
    // First and Last mirror each other. Last puts the triangle from 8 to 22 and the bar from 23 to
    // 27; First puts the triangle from 10 to 24 and the bar from 5 to 9.
    case TBrowserGlyph::First:
    case TBrowserGlyph::Last: {
        const bool right = g == TBrowserGlyph::Last;
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        Arrow(p, right, right ? 8 : 10, 16, 14, 18);
        p.drawRect(QRectF(right ? 23 : 5, 7, 4, 18));
        break;
    }
    case TBrowserGlyph::Previous:
    case TBrowserGlyph::Next:
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        Arrow(p, g == TBrowserGlyph::Next, 8, 16, 16, 20);
        break;
    case TBrowserGlyph::Cut:
        p.setPen(QPen(kInk, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(10, 24), 4, 4);
        p.drawEllipse(QPointF(22, 24), 4, 4);
        p.drawLine(QPointF(12, 21), QPointF(22, 4));
        p.drawLine(QPointF(20, 21), QPointF(10, 4));
        break;
    case TBrowserGlyph::Copy:
        Page(p, QRectF(4, 3, 15, 19));
        Page(p, QRectF(12, 10, 15, 19));
        break;
    case TBrowserGlyph::Paste:
        p.setPen(QPen(kInk, 1.5));
        p.setBrush(QColor(0xc0, 0x8a, 0x4a));
        p.drawRect(QRectF(5, 5, 20, 24));
        p.setBrush(QColor(0x9a, 0x99, 0x96));
        p.drawRect(QRectF(11, 3, 8, 5));
        Page(p, QRectF(13, 12, 15, 17));
        break;
    case TBrowserGlyph::Delete:
        p.setPen(QPen(kRed, 4.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 8), QPointF(24, 24));
        p.drawLine(QPointF(24, 8), QPointF(8, 24));
        break;
    // A cubic curve from (9, 13) bending right and down to (24, 26), with a filled triangle at its
    // start whose tip points left to x = 3.
    case TBrowserGlyph::Undo: {
        p.setPen(QPen(kBlue, 3.5, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        QPainterPath path;
        path.moveTo(9, 13);
        path.cubicTo(18, 6, 30, 12, 24, 26);
        p.drawPath(path);
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawPolygon(QPolygonF() << QPointF(3, 14) << QPointF(13, 7) << QPointF(13, 19));
        break;
    }
    case TBrowserGlyph::Favorite:
        Folder(p, QRectF(3, 5, 26, 22));
        break;
    case TBrowserGlyph::FolderNew:
        Folder(p, QRectF(3, 5, 24, 22));
        p.setPen(QPen(kGreen, 3));
        p.drawLine(QPointF(24, 18), QPointF(24, 30));
        p.drawLine(QPointF(18, 24), QPointF(30, 24));
        break;
    case TBrowserGlyph::CDPlay:
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        Arrow(p, true, 9, 16, 16, 20);
        break;
    case TBrowserGlyph::CDPause:
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        p.drawRect(QRectF(9, 7, 5, 18));
        p.drawRect(QRectF(18, 7, 5, 18));
        break;
    case TBrowserGlyph::CDStop:
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        p.drawRect(QRectF(8, 8, 16, 16));
        break;
    case TBrowserGlyph::CDPreviousTrack:
    // Like First and Last, but smaller and in kInk: next track puts the triangle from 8 to 21 and
    // the bar from 22 to 25.
    case TBrowserGlyph::CDNextTrack: {
        const bool right = g == TBrowserGlyph::CDNextTrack;
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        Arrow(p, right, right ? 8 : 11, 16, 13, 16);
        p.drawRect(QRectF(right ? 22 : 7, 8, 3, 16));
        break;
    }
    case TBrowserGlyph::CDRewind:
    // Two triangles pointing the same way, side by side, spanning 4 to 16 and 16 to 28.
    case TBrowserGlyph::CDFastForward: {
        const bool right = g == TBrowserGlyph::CDFastForward;
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        Arrow(p, right, 4, 16, 12, 16);
        Arrow(p, right, 16, 16, 12, 16);
        break;
    }
    case TBrowserGlyph::CDEject:
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        p.drawPolygon(QPolygonF() << QPointF(6, 19) << QPointF(16, 7) << QPointF(26, 19));
        p.drawRect(QRectF(6, 22, 20, 4));
        break;
    // drawArc takes angles in sixteenths of a degree, counted anticlockwise from three o'clock.
    // The arc starts at 30 degrees and runs 300, which leaves a 60-degree gap around three
    // o'clock; the filled triangle sits near the gap's upper end.
    case TBrowserGlyph::Refresh: {
        p.setPen(QPen(kGreen, 3.5, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(6, 6, 20, 20), 30 * 16, 300 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(kGreen);
        p.drawPolygon(QPolygonF() << QPointF(20, 3) << QPointF(29, 9) << QPointF(19, 13));
        break;
    }
    // An outlined kPaper rectangle with a kRed line leaving it to the right, ended by a small kRed
    // triangle from x 22 to 29.
    case TBrowserGlyph::Exit:
        p.setPen(QPen(kInk, 2));
        p.setBrush(kPaper);
        p.drawRect(QRectF(4, 4, 14, 24));
        p.setPen(QPen(kRed, 3));
        p.drawLine(QPointF(14, 16), QPointF(28, 16));
        p.setPen(Qt::NoPen);
        p.setBrush(kRed);
        Arrow(p, true, 22, 16, 7, 10);
        break;
    }
}

} // namespace

// Builds a glyph's icon once. Pixmaps of 16, 24, 32 and 48 pixels are each painted on the 32-unit
// grid, scaled by size / 32 (0.5 for 16, 1.5 for 48), and go into one QIcon, which picks among
// them by the size asked. The static cache, keyed by the glyph's int value, returns that icon on
// later calls.
QIcon FallbackBrowserIcon(TBrowserGlyph glyph)
{
    static QHash<int, QIcon> cache;
    const auto it = cache.constFind(int(glyph));
    if (it != cache.constEnd())
        return *it;
    QIcon icon;
    for (int size : {16, 24, 32, 48}) {
        QPixmap pm(size, size);
        // Starting transparent leaves only the drawn shapes visible in the icon.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.scale(size / 32.0, size / 32.0);
        Draw(p, glyph);
        // Ending the painter finishes the painting before addPixmap takes the pixmap.
        p.end();
        icon.addPixmap(pm);
    }
    cache.insert(int(glyph), icon);
    return icon;
}

// The first name the current theme has wins. An empty list, or a theme with none of the names,
// gives the drawn icon.
QIcon BrowserIcon(TBrowserGlyph glyph)
{
    for (const QString &name : ThemeNames(glyph)) {
        if (QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
    }
    return FallbackBrowserIcon(glyph);
}

// The icon manager's icon at `index` is used when a manager exists and the icon is not null.
// Otherwise this returns the standard pixmap of `style`, or of the application style when `style`
// is null.
QIcon IconOrStandard(int index, QStyle::StandardPixmap standard, const QStyle *style)
{
    if (TIconManager *icons = TIconManager::Instance()) {
        QIcon icon = icons->Icon(index);
        if (!icon.isNull())
            return icon;
    }
    return (style ? style : QApplication::style())->standardIcon(standard);
}

// An item with the faFolder attribute falls back to the style's folder icon and anything else to
// its file icon. `item` is dereferenced at once, so it must not be null.
QIcon ItemIcon(IFSItem *item, const QStyle *style)
{
    return IconOrStandard(item->GetIconIndex(),
                          item->GetAttributes(faFolder) ? QStyle::SP_DirIcon : QStyle::SP_FileIcon, style);
}
