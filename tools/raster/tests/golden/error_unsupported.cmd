# An operator onto a 24-bit target is refused and ends the run.
image src 2 2 32
image dst 2 2 24
transfer src dst 0 0 mode 80000000
pixel dst 0 0
