module qpupload/bench/peers

go 1.19
