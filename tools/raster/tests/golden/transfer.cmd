# Over, fade with a colour mode, a rotated copy and the three processor forms.
features 1a
image src 4 3 32 alpha fill 80402010
image dst 8 6 32 fill ff000000
transfer src dst 2 1
pixel dst 2 1
pixel dst 1 1
transfer src dst -1 -1 t 100 mode 800000
pixel dst 0 0
features 2
transfer src dst 1 1 matrix 0.8 0.6 -0.6 0.8
pixel dst 1 1
features 0
transfer src dst 0 3 mode 82000000 t 50
pixel dst 0 3
image grey 3 1 8 fill 40
transfer src grey 0 0 mode 80000000
pixel grey 0 0
save dst out.pam
load back out.pam
pixel back 2 1
