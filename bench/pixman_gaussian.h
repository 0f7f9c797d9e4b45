// pixman's separable convolution filter with a Gaussian kernel: the peer of
// the engine's blurs. pixman's Gaussian at scale s has a deviation of
// s / sqrt(2) pixels (its kernel is exp(-x^2) at scale 1); it is sampled
// without subpixel phases.
#pragma once

#include <pixman.h>

#include <cmath>
#include <cstdlib>

class PixmanGaussianKernel {
public:
    // A kernel of the deviation in pixels.
    explicit PixmanGaussianKernel(double deviation) {
        const pixman_fixed_t scale = pixman_double_to_fixed(deviation * std::sqrt(2.0));
        params = pixman_filter_create_separable_convolution(
            &count, scale, scale, PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_IMPULSE,
            PIXMAN_KERNEL_GAUSSIAN, PIXMAN_KERNEL_GAUSSIAN, 0, 0);
        width = params ? pixman_fixed_to_int(params[0]) : 0;
    }
    ~PixmanGaussianKernel() { free(params); }
    PixmanGaussianKernel(const PixmanGaussianKernel&) = delete;
    PixmanGaussianKernel& operator=(const PixmanGaussianKernel&) = delete;

    // Makes the image's samples go through the kernel.
    void ApplyTo(pixman_image_t* image) const {
        pixman_image_set_filter(image, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, count);
    }

    pixman_fixed_t* params = nullptr;
    int count = 0;
    int width = 0;  // taps in each direction
};
