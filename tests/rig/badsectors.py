#!/usr/bin/python3
# A user-space file system of one file, disk.img, that reads through to an
# image file and fails every read touching a byte range with EIO: a drive
# with unreadable sectors for the rig (loop device over disk.img).
# With "rw" the file is writable too, and the drive can be taken away: once
# a file IMAGE.gone exists, every read, write and flush fails with EIO, as
# on a drive pulled out mid-run (the loop device would otherwise go on
# writing into its backing file).
#   badsectors.py IMAGE MOUNTPOINT START END [rw]
import errno, os, stat, sys
try:
    from fusepy import FUSE, FuseOSError, Operations
except ImportError:
    from fuse import FUSE, FuseOSError, Operations

class Bad(Operations):
    def __init__(self, image, start, end, writable):
        self.image, self.start, self.end, self.writable = image, start, end, writable
        self.fd = os.open(image, os.O_RDWR if writable else os.O_RDONLY)
    def gone(self):
        return self.writable and os.path.exists(self.image + '.gone')
    def getattr(self, path, fh=None):
        if path == '/':
            return dict(st_mode=stat.S_IFDIR | 0o755, st_nlink=2)
        if path == '/disk.img':
            mode = 0o644 if self.writable else 0o444
            return dict(st_mode=stat.S_IFREG | mode, st_nlink=1, st_size=os.fstat(self.fd).st_size)
        raise FuseOSError(errno.ENOENT)
    def readdir(self, path, fh):
        return ['.', '..', 'disk.img']
    def open(self, path, flags):
        if path != '/disk.img': raise FuseOSError(errno.ENOENT)
        if self.gone(): raise FuseOSError(errno.EIO)
        return 0
    def read(self, path, size, offset, fh):
        if self.gone() or (offset < self.end and offset + size > self.start):
            raise FuseOSError(errno.EIO)
        return os.pread(self.fd, size, offset)
    def write(self, path, data, offset, fh):
        if not self.writable: raise FuseOSError(errno.EROFS)
        if self.gone(): raise FuseOSError(errno.EIO)
        return os.pwrite(self.fd, data, offset)
    def truncate(self, path, length, fh=None):
        raise FuseOSError(errno.EPERM)
    def flush(self, path, fh):
        if self.gone(): raise FuseOSError(errno.EIO)
        return 0
    def fsync(self, path, datasync, fh):
        if self.gone(): raise FuseOSError(errno.EIO)
        if self.writable: os.fsync(self.fd)
        return 0

if __name__ == '__main__':
    image, mountpoint, start, end = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    writable = len(sys.argv) > 5 and sys.argv[5] == 'rw'
    FUSE(Bad(image, start, end, writable), mountpoint, foreground=True, ro=not writable, direct_io=True)
