#!/usr/bin/env python3
"""Writes a tiny random-weight chat model and its image projector for tests.

    make_tiny_model.py --gguf-py DIR --vocab FILE --out-dir DIR [--seed N]
                       [--embedding N --layers N --feed-forward N]

DIR of --gguf-py is the gguf writer package of the llama.cpp tree the server was built from;
--vocab is that tree's models/ggml-vocab-phi-3.gguf, whose tokenizer is copied whole. Writes
tiny-model.gguf (llama architecture, 2 layers, embedding 64, f16) and tiny-mmproj.gguf (an
"mlp" projector) into --out-dir. The answers are noise; what matters is that the server loads
both files and speaks its protocol over them. The size options make a larger model of the same
kind (embedding 2048, 8 layers, feed-forward 5632 is near 1 GB), for benchmarks whose figures
depend on how long the server takes to load it.
"""

import argparse
import os
import sys
import types

# Weights drawn with a smaller spread make the model answer only line feeds and lone bytes.
SPREAD = 0.5

CHAT_TEMPLATE = (
    "{% for message in messages %}"
    "{{ '<|' + message['role'] + '|>\\n' }}"
    "{% if message['content'] is string %}{{ message['content'] }}"
    "{% else %}{% for part in message['content'] %}"
    "{% if part['type'] == 'text' %}{{ part['text'] }}{% endif %}"
    "{% endfor %}{% endif %}"
    "{{ '<|end|>\\n' }}"
    "{% endfor %}"
    "{% if add_generation_prompt %}{{ '<|assistant|>\\n' }}{% endif %}"
)


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--gguf-py", required=True)
    parser.add_argument("--vocab", required=True)
    parser.add_argument("--out-dir", required=True)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--embedding", type=int, default=64)
    parser.add_argument("--layers", type=int, default=2)
    parser.add_argument("--feed-forward", type=int, default=128)
    args = parser.parse_args()

    # The package's metadata module wants PyYAML only for model cards, which are not written here.
    try:
        import yaml  # noqa: F401
    except ImportError:
        sys.modules["yaml"] = types.ModuleType("yaml")
    sys.path.insert(0, args.gguf_py)
    import numpy as np
    import gguf

    rng = np.random.default_rng(args.seed)
    os.makedirs(args.out_dir, exist_ok=True)

    def weight(*shape):
        return (rng.standard_normal(shape) * SPREAD).astype(np.float16)

    def vector(n, value=None):
        if value is not None:
            return np.full((n,), value, dtype=np.float32)
        return (rng.standard_normal((n,)) * SPREAD).astype(np.float32)

    write_text_model(gguf, args, weight, vector)
    write_projector(gguf, args, weight, vector)
    return 0


def copy_tokenizer(gguf, reader, writer):
    vocab_size = 0
    for name, field in reader.fields.items():
        if not name.startswith("tokenizer."):
            continue
        if name == "tokenizer.chat_template":
            continue
        main_type = field.types[0]
        value = field.contents()
        if main_type == gguf.GGUFValueType.ARRAY:
            writer.add_key_value(name, value, main_type, field.types[-1])
            if name == "tokenizer.ggml.tokens":
                vocab_size = len(value)
        else:
            writer.add_key_value(name, value, main_type)
    writer.add_chat_template(CHAT_TEMPLATE)
    return vocab_size


def write_text_model(gguf, args, weight, vector):
    n_embd, n_ff, n_layer = args.embedding, args.feed_forward, args.layers
    n_head = max(4, n_embd // 128)
    reader = gguf.GGUFReader(args.vocab)
    path = os.path.join(args.out_dir, "tiny-model.gguf")
    writer = gguf.GGUFWriter(path, "llama")
    writer.add_name("tiny test model")
    writer.add_context_length(8192)
    writer.add_embedding_length(n_embd)
    writer.add_block_count(n_layer)
    writer.add_feed_forward_length(n_ff)
    writer.add_head_count(n_head)
    writer.add_head_count_kv(n_head)
    writer.add_rope_dimension_count(n_embd // n_head)
    writer.add_layer_norm_rms_eps(1e-5)
    writer.add_file_type(gguf.LlamaFileType.MOSTLY_F16)
    n_vocab = copy_tokenizer(gguf, reader, writer)
    writer.add_vocab_size(n_vocab)

    # The output layer shares the token embedding, which keeps the default file near 5 MB.
    writer.add_tensor("token_embd.weight", weight(n_vocab, n_embd))
    writer.add_tensor("output_norm.weight", vector(n_embd, 1.0))
    for i in range(n_layer):
        writer.add_tensor(f"blk.{i}.attn_norm.weight", vector(n_embd, 1.0))
        for part in ("attn_q", "attn_k", "attn_v", "attn_output"):
            writer.add_tensor(f"blk.{i}.{part}.weight", weight(n_embd, n_embd))
        writer.add_tensor(f"blk.{i}.ffn_norm.weight", vector(n_embd, 1.0))
        writer.add_tensor(f"blk.{i}.ffn_gate.weight", weight(n_ff, n_embd))
        writer.add_tensor(f"blk.{i}.ffn_up.weight", weight(n_ff, n_embd))
        writer.add_tensor(f"blk.{i}.ffn_down.weight", weight(n_embd, n_ff))
    finish(writer)


def write_projector(gguf, args, weight, vector):
    n_embd, n_ff, n_layer, n_head = 32, 64, 2, 2
    image_size, patch_size, text_embd = 32, 8, args.embedding
    n_patches = (image_size // patch_size) ** 2
    path = os.path.join(args.out_dir, "tiny-mmproj.gguf")
    writer = gguf.GGUFWriter(path, "clip")
    writer.add_name("tiny test projector")
    writer.add_bool("clip.has_vision_encoder", True)
    writer.add_bool("clip.use_gelu", True)
    writer.add_string("clip.projector_type", "mlp")
    writer.add_uint32("clip.vision.embedding_length", n_embd)
    writer.add_uint32("clip.vision.feed_forward_length", n_ff)
    writer.add_uint32("clip.vision.block_count", n_layer)
    writer.add_uint32("clip.vision.projection_dim", text_embd)
    writer.add_uint32("clip.vision.attention.head_count", n_head)
    writer.add_float32("clip.vision.attention.layer_norm_epsilon", 1e-6)
    writer.add_uint32("clip.vision.image_size", image_size)
    writer.add_uint32("clip.vision.patch_size", patch_size)
    writer.add_array("clip.vision.image_mean", [0.5, 0.5, 0.5])
    writer.add_array("clip.vision.image_std", [0.5, 0.5, 0.5])

    writer.add_tensor("v.patch_embd.weight", weight(n_embd, 3, patch_size, patch_size))
    writer.add_tensor("v.position_embd.weight", weight(n_patches, n_embd))
    for i in range(n_layer):
        for part in ("attn_q", "attn_k", "attn_v", "attn_out"):
            writer.add_tensor(f"v.blk.{i}.{part}.weight", weight(n_embd, n_embd))
            writer.add_tensor(f"v.blk.{i}.{part}.bias", vector(n_embd))
        for norm in ("ln1", "ln2"):
            writer.add_tensor(f"v.blk.{i}.{norm}.weight", vector(n_embd, 1.0))
            writer.add_tensor(f"v.blk.{i}.{norm}.bias", vector(n_embd, 0.0))
        writer.add_tensor(f"v.blk.{i}.ffn_up.weight", weight(n_ff, n_embd))
        writer.add_tensor(f"v.blk.{i}.ffn_up.bias", vector(n_ff))
        writer.add_tensor(f"v.blk.{i}.ffn_down.weight", weight(n_embd, n_ff))
        writer.add_tensor(f"v.blk.{i}.ffn_down.bias", vector(n_embd))
    writer.add_tensor("mm.0.weight", weight(text_embd, n_embd))
    writer.add_tensor("mm.0.bias", vector(text_embd))
    writer.add_tensor("mm.2.weight", weight(text_embd, text_embd))
    writer.add_tensor("mm.2.bias", vector(text_embd))
    finish(writer)


def finish(writer):
    writer.write_header_to_file()
    writer.write_kv_data_to_file()
    writer.write_tensors_to_file()
    writer.close()


if __name__ == "__main__":
    sys.exit(main())
