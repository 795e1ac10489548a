#include "Platform/FileCoordination.h"

#include <atomic>

namespace vesk {

namespace {

// No provider manages any folder: a read is granted at once.
class LinuxFileCoordinator final : public FileCoordinator {
public:
    std::optional<CoordinationError> coordinateReading(const QString& path, int, const Accessor& accessor) override
    {
        if (m_cancelled.load())
            return CoordinationError::userCancelled();
        accessor(path);
        return std::nullopt;
    }
    void cancel() override { m_cancelled.store(true); }

private:
    std::atomic<bool> m_cancelled{false};
};

} // namespace

std::shared_ptr<FileCoordinator> LinuxFileCoordination::makeCoordinator(FilePresenter*)
{
    return std::make_shared<LinuxFileCoordinator>();
}

} // namespace vesk
