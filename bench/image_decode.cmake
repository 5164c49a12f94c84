orvane_bench(image_decode DEPS orvane_engine PNG::PNG)
