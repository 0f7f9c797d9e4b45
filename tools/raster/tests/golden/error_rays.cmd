# A corner that is not a finite number is refused with a message.
image pic 2 2 32
triangle m 0 0 0 1 1 0 1 0 1 inf
