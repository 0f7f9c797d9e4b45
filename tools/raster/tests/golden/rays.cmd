# Rays through a 4 x 4 picture hit the plane z = 10 at 10 (x - 2),
# 10 (y - 2): the front triangle covers the two left columns and hides
# the grey one at z = 20 there, which fills the rest; an ambient level of
# 1.0 shows each colour unchanged.
image pic 4 4 32
triangle front 00302010 -100 -100 10 -5 -100 10 -5 100 10
triangle back 00808080 -100 -100 20 100 -100 20 0 100 20
rays pic 1 2
pixel pic 0 0
pixel pic 1 3
pixel pic 2 0
pixel pic 3 3
