#include <sondrix/shared_folder.h>

#include <linux/magic.h>
#include <sys/statfs.h>

#include <cstdint>

namespace sondrix::platform {

bool ChangedBehindTheWatch(const QByteArray &path) {
    struct statfs fs {};
    if (::statfs(path.constData(), &fs) != 0)
        return false;
    // The magic numbers are 32 bits; on a 32-bit system f_type carries the SMB ones as negative.
    switch (static_cast<std::uint32_t>(fs.f_type)) {
        case NFS_SUPER_MAGIC:
        case SMB_SUPER_MAGIC:
        case CIFS_SUPER_MAGIC:
        case SMB2_SUPER_MAGIC:
        case FUSE_SUPER_MAGIC:
            return true;
        default:
            return false;
    }
}

}  // namespace sondrix::platform
