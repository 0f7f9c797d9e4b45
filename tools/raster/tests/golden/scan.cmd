# The triangle of the worked examples on both forms, with and without the
# clip's top on its top edge.
features 1a
scan -100 -100 100 100 0 0 10 0 0 10
scan -100 0 100 100 0 0 10 0 0 10
features 0
scan 0 0 9 9 -50 0.5 50 0.5 50 2.5 -50 2.5
scan 0 0 20 20 30 30 40 30 35 40
