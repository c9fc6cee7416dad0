#pragma once

#include "pictures/ImageWant.h"

#include <QString>

#include <functional>
#include <memory>

class QObject;
class TQvImage;

// Where the slide show gets its pictures: one request at a time, answered
// later on the user-interface thread (never from inside Request) with the
// picture or none when it could not be read. `want` says how large the
// picture is shown: the loader reads no more of it than that needs.
class ISlideShowLoader {
public:
    using TArrival = std::function<void(const QString &path, std::unique_ptr<TQvImage> image)>;
    virtual ~ISlideShowLoader() = default;
    virtual void Request(const QString &path, const TImageWant &want, TArrival arrival) = 0;
};

// The program's loader: the slide-show slot of the task form, as `window`.
// Without a task form (tools, early start) the picture is read on the
// user-interface thread from a queued call.
std::unique_ptr<ISlideShowLoader> MakeTaskFormSlideLoader(QObject *window);
