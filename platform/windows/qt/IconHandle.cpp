/*
 * Decodes PNG resources into icons and bitmaps. Icons are cached by id and shared as handles, from
 * which IconOf and IconImage make Qt images; bitmaps are decoded anew on each call.
 */
#include "platform/windows/qt/IconHandle.h"

#include "platform/core/ResourceTable.h"

#include <map>
#include <memory>
#include <vector>

// Images, not pixmaps: an image needs no running application, so the cache may outlive it.
struct HICON__
{
    std::vector<QImage> images;
};

HICON LoadIconResource(UINT id)
{
    static std::map<UINT, std::unique_ptr<HICON__>> cache;
    if (auto found = cache.find(id); found != cache.end())
        return found->second.get();
    const IconTemplate* resource = AfxFindIconTemplate(id);
    if (resource == nullptr)
        return nullptr;
    auto icon = std::make_unique<HICON__>();
    for (const ImageData& data : resource->images)
    {
        QImage image;
        if (image.loadFromData(data.bytes, static_cast<int>(data.size), "PNG"))
            icon->images.push_back(image);
    }
    // A failed load is not cached, so the next call with this id tries again.
    if (icon->images.empty())
        return nullptr;
    // The cache owns the icon and never erases it, so the handle stays valid as the map grows and
    // callers must not delete it.
    return cache.emplace(id, std::move(icon)).first->second.get();
}

QIcon IconOf(HICON icon)
{
    QIcon result;
    if (icon == nullptr)
        return result;
    for (const QImage& image : icon->images)
        result.addPixmap(QPixmap::fromImage(image));
    return result;
}

QImage IconImage(HICON icon, int size)
{
    if (icon == nullptr)
        return QImage();
    const QImage* best = nullptr; // the smallest at least `size` wide
    const QImage* largest = nullptr;
    for (const QImage& image : icon->images)
    {
        if (largest == nullptr || image.width() > largest->width())
            largest = &image;
        if (image.width() >= size && (best == nullptr || image.width() < best->width()))
            best = &image;
    }
    // With widths 16, 32 and 48, size 24 picks 32 and size 64 falls back to 48. `best` can't be
    // null here, because LoadIconResource never hands out an icon without images.
    if (best == nullptr)
        best = largest;
    if (best->width() == size && best->height() == size)
        return *best;
    return best->scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QPixmap LoadBitmapResource(UINT id)
{
    const BitmapTemplate* resource = AfxFindBitmapTemplate(id);
    QPixmap pixmap;
    if (resource != nullptr)
        pixmap.loadFromData(resource->image.bytes, static_cast<uint>(resource->image.size), "PNG");
    return pixmap;
}
