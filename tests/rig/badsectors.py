#!/usr/bin/python3
# A user-space file system of one file, disk.img, that reads through to an
# image file and fails every read touching a byte range with EIO: a drive
# with unreadable sectors for the rig (loop device over disk.img).
#   badsectors.py IMAGE MOUNTPOINT START END
import errno, os, stat, sys
try:
    from fusepy import FUSE, FuseOSError, Operations
except ImportError:
    from fuse import FUSE, FuseOSError, Operations

class Bad(Operations):
    def __init__(self, image, start, end):
        self.image, self.start, self.end = image, start, end
        self.fd = os.open(image, os.O_RDONLY)
    def getattr(self, path, fh=None):
        if path == '/':
            return dict(st_mode=stat.S_IFDIR | 0o755, st_nlink=2)
        if path == '/disk.img':
            return dict(st_mode=stat.S_IFREG | 0o444, st_nlink=1, st_size=os.fstat(self.fd).st_size)
        raise FuseOSError(errno.ENOENT)
    def readdir(self, path, fh):
        return ['.', '..', 'disk.img']
    def open(self, path, flags):
        if path != '/disk.img': raise FuseOSError(errno.ENOENT)
        return 0
    def read(self, path, size, offset, fh):
        if offset < self.end and offset + size > self.start:
            raise FuseOSError(errno.EIO)
        return os.pread(self.fd, size, offset)

if __name__ == '__main__':
    image, mountpoint, start, end = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    FUSE(Bad(image, start, end), mountpoint, foreground=True, ro=True, direct_io=True)
