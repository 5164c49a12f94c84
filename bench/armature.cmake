orvane_bench(armature DEPS orvane_engine)
