"""The desktop entry's icon, drawn from the generated board: its middle square, scaled."""
import sys

from PIL import Image


def main():
    board, out, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
    image = Image.open(board).convert("RGBA")
    side = min(image.size)
    left = (image.size[0] - side) // 2
    top = (image.size[1] - side) // 2
    image = image.crop((left, top, left + side, top + side))
    image.resize((size, size), Image.LANCZOS).save(out, optimize=True)


if __name__ == "__main__":
    main()
